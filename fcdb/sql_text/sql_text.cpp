// sql_text.cpp: quoting and CREATE TABLE for SQLite, PostgreSQL and MySQL.
#include "sql_text/sql_text.h"

#include "core/error.h"

#include <algorithm>
#include <cctype>

namespace fcdb {

// Turns layout and dialect names into enum values and builds SQL text for the chosen dialect.
// Names go through sqlIdentifier and values through appendSqlLiteral, and both first refuse a zero
// byte, then quote by the dialect's own rules. createTableSql puts quoted names and the types from
// sqlColumnType together into one statement. It does not check the column count itself;
// checkColumns does that against a limit its caller passes in. Nothing here changes shared state,
// so calls depend only on their arguments.
std::optional<Layout> layoutNamed(std::string_view name) {
    if (name == "wide") return Layout::Wide;
    if (name == "long") return Layout::Long;
    return std::nullopt;
}

Layout parseLayout(const std::string &name) {
    if (const auto layout = layoutNamed(name)) return *layout;
    throw UsageError("--layout must be 'wide' or 'long', not '" + name + "'");
}

SqlDialect parseDialect(const std::string &name) {
    // Matching is done on a lower-cased copy, so "PG" is accepted while the error below still
    // quotes the name as it was typed.
    std::string n = name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 0x7F can be.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    if (n == "sqlite" || n == "sqlite3") return SqlDialect::Sqlite;
    if (n == "postgresql" || n == "postgres" || n == "pg") return SqlDialect::Postgresql;
    if (n == "mysql" || n == "mariadb") return SqlDialect::Mysql;
    throw UsageError("unknown SQL dialect '" + name + "' (sqlite, postgresql, mysql)");
}

const char *dialectName(SqlDialect d) {
    switch (d) {
    case SqlDialect::Sqlite: return "sqlite";
    case SqlDialect::Postgresql: return "postgresql";
    case SqlDialect::Mysql: return "mysql";
    }
    return "?";
}

namespace {

void refuseZeroByte(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        throw FileError(FileSide::Input, FileFault::Other, "",
                        "a name or value holds a zero byte, which SQL text cannot carry");
}

} // namespace

std::string sqlIdentifier(SqlDialect d, std::string_view name) {
    refuseZeroByte(name);
    const char q = d == SqlDialect::Mysql ? '`' : '"';
    std::string out(1, q);
    for (char c : name) {
        // The quote character is written twice inside the name: a"b becomes "a""b" in SQLite and
        // PostgreSQL, but stays "a"b" between backquotes in MySQL.
        if (c == q) out += q;
        out += c;
    }
    out += q;
    return out;
}

void appendSqlLiteral(std::string &out, SqlDialect d, std::string_view value) {
    // Checked before anything is appended, so out is unchanged when this throws.
    refuseZeroByte(value);
    const bool backslash = value.find('\\') != std::string_view::npos;
    if (backslash && d == SqlDialect::Mysql) {
        // MySQL reads a backslash in '...' as an escape unless NO_BACKSLASH_ESCAPES is set; a
        // hex literal of the UTF-8 bytes reads the same in either mode.
        static const char digits[] = "0123456789ABCDEF";
        out += "_utf8mb4 X'";
        // Unsigned bytes keep both digit indexes within 0 to 15; a\b gives 615C62.
        for (unsigned char c : value) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        out += '\'';
        return;
    }
    // PostgreSQL reads backslashes in '...' literally or as escapes depending on
    // standard_conforming_strings; in E'...' they are always escapes, so doubling them is exact.
    const bool escape = backslash && d == SqlDialect::Postgresql;
    if (escape) out += 'E';
    out += '\'';
    for (char c : value) {
        // With escape set, it's\x becomes E'it''s\\x'. Without it a backslash is copied once, as
        // in SQLite.
        if (c == '\'' || (c == '\\' && escape)) out += c;
        out += c;
    }
    out += '\'';
}

std::size_t columnLimit(SqlDialect d) {
    switch (d) {
    case SqlDialect::Sqlite: return 2000;
    case SqlDialect::Postgresql: return 1600;
    case SqlDialect::Mysql: return 1017;
    }
    return 0;
}

void checkColumns(const TableInfo &table, SqlDialect d, std::size_t limit) {
    const std::size_t columns = table.columns.size();
    if (columns == 0)
        throw FileError(FileSide::Input, FileFault::Other, table.source,
                        "delivers no fields, and an SQL table needs at least one column "
                        "(--layout long writes one row per value)");
    // A table with exactly limit columns passes.
    if (columns <= limit) return;
    // Indexed by the enum's value, so the order must stay that of SqlDialect.
    static const char *const names[] = {"an SQLite", "a PostgreSQL", "a MySQL"};
    throw FileError(FileSide::Input, FileFault::Other, table.source,
                    "has " + std::to_string(columns) + " fields, and " + names[static_cast<int>(d)] +
                        " table holds at most " + std::to_string(limit) +
                        " columns: use --layout long (one row per value: record, field, name, value), or a "
                        "format without that limit (-f csv, -f jsonl)");
}

// Built on the first call and kept until the program ends, so the reference stays valid.
// createTableSql picks the names by position, so their order matters.
const std::vector<std::string> &longLayoutColumns() {
    static const std::vector<std::string> columns{"record", "field", "name", "value"};
    return columns;
}

const char *sqlColumnType(SqlDialect d, ColumnType type) {
    switch (type) {
    case ColumnType::Integer: return d == SqlDialect::Sqlite ? "INTEGER" : "BIGINT";
    // PostgreSQL keeps a decimal's digits exactly; MySQL's DECIMAL would need its precision
    // declared in advance.
    case ColumnType::Decimal:
        return d == SqlDialect::Sqlite ? "REAL" : d == SqlDialect::Postgresql ? "NUMERIC" : "DOUBLE";
    case ColumnType::YesNo: return "BOOLEAN";
    case ColumnType::Date: return "DATE";
    case ColumnType::Time: return "TIME";
    case ColumnType::Text: break;
    }
    return "TEXT";
}

std::string createTableSql(SqlDialect d, const std::string &name, const TableInfo &table, Layout layout) {
    std::string sql = "CREATE TABLE " + sqlIdentifier(d, name) + " (\n";
    if (layout == Layout::Long) {
        // One row per value: the record and field numbers (from 1), the column name and the text.
        const auto &c = longLayoutColumns();
        sql += "  " + sqlIdentifier(d, c[0]) + " INTEGER NOT NULL,\n";
        sql += "  " + sqlIdentifier(d, c[1]) + " INTEGER NOT NULL,\n";
        sql += "  " + sqlIdentifier(d, c[2]) + " TEXT NOT NULL,\n";
        sql += "  " + sqlIdentifier(d, c[3]) + " TEXT NOT NULL\n";
    } else {
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            sql += "  " + sqlIdentifier(d, table.columns[i]) + " " + sqlColumnType(d, table.typeOf(i));
            // The comma has to come before the width, since "--" comments out the rest of the
            // line. The first of two columns reads "a" TEXT, -- width 10 and the last has no
            // comma.
            if (i + 1 < table.columns.size()) sql += ',';
            // widths may be shorter than columns; a column without one gets no comment.
            if (i < table.widths.size()) sql += " -- width " + std::to_string(table.widths[i]);
            // The line break also ends the width comment, which would otherwise swallow the
            // closing parenthesis.
            sql += '\n';
        }
    }
    sql += ')';
    // Named explicitly so that the table can hold four-byte UTF-8 characters whatever the server's
    // default character set.
    if (d == SqlDialect::Mysql) sql += " DEFAULT CHARSET=utf8mb4";
    sql += ";\n";
    return sql;
}

} // namespace fcdb
