// sql.cpp: -f sql, a script of SQL statements for SQLite, PostgreSQL or MySQL: the table's
// CREATE TABLE, then one INSERT per record (or per value in the long layout), inside one
// transaction. COMMIT comes last, so a script cut short adds no rows when it is run.
//
// A script run a second time must add nothing: its CREATE TABLE fails then, and each client
// goes on differently. psql ignores every later statement of the failed transaction and the
// mysql client stops at the error, so those need nothing more; MySQL commits a CREATE TABLE at
// once, so there the transaction begins after it. The sqlite3 shell goes on with the INSERTs and
// commits them, so the SQLite script notes first whether the table was there and lets a
// temporary trigger pass over every row when it was.
#include "formats/writers_impl.h"

#include "core/error.h"
#include "sql_text/sql_text.h"

#include <cctype>

namespace fcdb {

namespace {

class SqlWriter : public RecordWriter {
public:
    SqlWriter(OutputFile &out, const WriterOptions &options) : out_(out), options_(options) {}

    void begin(const TableInfo &table) override {
        const std::string name = options_.table ? *options_.table : table.name;
        if (name.empty()) throw UsageError("the table name must not be empty");
        long_ = options_.layout == Layout::Long;
        const SqlDialect d = options_.dialect;
        if (!long_) checkColumns(table, d, columnLimit(d));
        const std::string id = sqlIdentifier(d, name);
        const std::string drop = options_.replace ? "DROP TABLE IF EXISTS " + id + ";\n" : std::string();
        const std::string create = createTableSql(d, name, table, options_.layout);
        std::string head;
        switch (d) {
        case SqlDialect::Sqlite:
            head = "BEGIN TRANSACTION;\n" + drop;
            if (!options_.replace) {
                head += sqliteGuardBefore(name);
                head += create;
                head += sqliteGuardAfter(id);
            } else {
                head += create;
            }
            break;
        case SqlDialect::Postgresql: head = "SET client_encoding = 'UTF8';\nBEGIN;\n" + drop + create; break;
        case SqlDialect::Mysql: head = "SET NAMES utf8mb4;\n" + drop + create + "START TRANSACTION;\n"; break;
        }
        out_.write(head);
        insert_ = "INSERT INTO " + sqlIdentifier(d, name) + " VALUES (";
        columns_ = table.columns;
        types_ = table.types;
    }

    void row(const std::vector<std::string> &values) override {
        ++record_;
        line_.clear();
        if (!long_) {
            line_ += insert_;
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                if (i) line_ += ", ";
                appendValue(i, i < values.size() ? values[i] : std::string());
            }
            line_ += ");\n";
        } else {
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                line_ += insert_ + std::to_string(record_) + ", " + std::to_string(i + 1) + ", ";
                appendSqlLiteral(line_, options_.dialect, columns_[i]);
                line_ += ", ";
                appendSqlLiteral(line_, options_.dialect, i < values.size() ? values[i] : std::string());
                line_ += ");\n";
            }
        }
        out_.write(line_);
    }

    void finish() override {
        if (!guard_.empty())
            out_.write("DROP TRIGGER IF EXISTS temp." + guardId("_guard") + ";\nDROP TABLE temp." + guardId("") +
                       ";\n");
        out_.write("COMMIT;\n");
    }

private:
    // A wide row's value i: a typed column's as its type's literal (NULL when empty), a text
    // column's as a string.
    void appendValue(std::size_t i, const std::string &v) {
        const ColumnType type = i < types_.size() ? types_[i] : ColumnType::Text;
        if (type == ColumnType::Text) return appendSqlLiteral(line_, options_.dialect, v);
        if (v.empty()) {
            line_ += "NULL";
            return;
        }
        switch (type) {
        case ColumnType::Integer:
        case ColumnType::Decimal: line_ += v; return; // canonical digits, a minus and a point
        case ColumnType::YesNo:
            if (options_.dialect == SqlDialect::Sqlite)
                line_ += v == "true" ? "1" : "0";
            else
                line_ += v == "true" ? "TRUE" : "FALSE";
            return;
        case ColumnType::Date:
        case ColumnType::Time:
        case ColumnType::Text: break;
        }
        appendSqlLiteral(line_, options_.dialect, v);
    }

    // SQLite: notes, before the CREATE TABLE, whether the table (or a view or index of its name,
    // which the CREATE TABLE would fail on too) is there already, in a temporary table whose
    // name differs from the table's.
    std::string sqliteGuardBefore(const std::string &name) {
        std::string folded = name;
        for (char &c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        guard_ = folded == "fcdb_existing" ? "fcdb_existing_" : "fcdb_existing";
        std::string s =
            "CREATE TEMP TABLE " + guardId("") + " AS SELECT count(*) AS n FROM main.sqlite_master WHERE name = ";
        appendSqlLiteral(s, SqlDialect::Sqlite, name);
        s += " COLLATE NOCASE AND type IN ('table', 'view', 'index');\n";
        return s;
    }
    // ...and after it, a trigger that passes over every row when the table was there.
    std::string sqliteGuardAfter(const std::string &id) const {
        return "CREATE TEMP TRIGGER " + guardId("_guard") + " BEFORE INSERT ON main." + id +
               " WHEN (SELECT n FROM temp." + guardId("") + ") BEGIN SELECT RAISE(IGNORE); END;\n";
    }
    std::string guardId(const char *suffix) const { return sqlIdentifier(SqlDialect::Sqlite, guard_ + suffix); }

    OutputFile &out_;
    WriterOptions options_;
    bool long_ = false;
    std::string insert_, line_;
    std::vector<std::string> columns_;
    std::vector<ColumnType> types_; // wide: each column's, empty when none were inferred
    long long record_ = 0;
    std::string guard_; // SQLite: the name of the temporary table (and, with "_guard", the trigger's)
};

} // namespace

std::unique_ptr<RecordWriter> makeSqlWriter(OutputFile &out, const WriterOptions &options) {
    return std::make_unique<SqlWriter>(out, options);
}

} // namespace fcdb
