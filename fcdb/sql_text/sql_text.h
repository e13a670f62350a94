// sql_text.h: SQL text for the three dialects fcdb writes: quoted identifiers, string literals
// and the CREATE TABLE statement of a table. Shared by `fcdb schema`, `export -f sql` and the
// SQLite writer, so that every route creates the same table.
#pragma once

#include "types/column_types.h"
#include "types/table_info.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fcdb {

// SQL text (-f sql, fcdb schema) is written for one of these.
enum class SqlDialect { Sqlite, Postgresql, Mysql };
// SQLite and SQL: one column per field (wide), or one row per value (long: record, field,
// name, value), which has no column limit.
enum class Layout { Wide, Long };

// "wide" or "long"; none for another name.
std::optional<Layout> layoutNamed(std::string_view name);
// The same, throwing UsageError for another name.
Layout parseLayout(const std::string &name);

// "sqlite", "postgresql" (or "postgres", "pg"), "mysql" (or "mariadb"); throws UsageError.
SqlDialect parseDialect(const std::string &name);
const char *dialectName(SqlDialect d);

// name as a quoted identifier: "..." with " doubled (SQLite, PostgreSQL), `...` with ` doubled
// (MySQL). Any text becomes one identifier. Throws FileError for a zero byte, which no SQL
// text can carry (the filter never delivers one).
std::string sqlIdentifier(SqlDialect d, std::string_view name);
// value as a string literal that no content can end early: '...' with ' doubled. A value with a
// backslash is E'...' in PostgreSQL and a hex literal in MySQL, so that it reads the same
// whatever the server's backslash setting.
void appendSqlLiteral(std::string &out, SqlDialect d, std::string_view value);

// The columns of the long layout: one row per value.
const std::vector<std::string> &longLayoutColumns();

// The most columns a table of the dialect may have: SQLite's default build limit, PostgreSQL's,
// and that of MySQL's default engine (InnoDB).
std::size_t columnLimit(SqlDialect d);
// Throws FileError naming the table's source when its wide layout has more columns than limit,
// saying what to do instead; the same when it has no column at all.
void checkColumns(const TableInfo &table, SqlDialect d, std::size_t limit);

// The column type a dialect declares for a column's type: TEXT, INTEGER (BIGINT), REAL
// (NUMERIC in PostgreSQL, DOUBLE in MySQL), BOOLEAN, DATE, TIME.
const char *sqlColumnType(SqlDialect d, ColumnType type);

// CREATE TABLE for table under name, one column per field (wide) or the four columns of the
// long layout, each value column of its type (table.types; text when none was inferred), each
// field's display width in a comment. Ends with ";" and a line break.
std::string createTableSql(SqlDialect d, const std::string &name, const TableInfo &table, Layout layout);

} // namespace fcdb
