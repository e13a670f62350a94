// sql.cpp: -f sql, a script of SQL statements for SQLite, PostgreSQL or MySQL: the table's
// CREATE TABLE, then one INSERT per record (or per value in the long layout), all inside one
// transaction. COMMIT comes last, so a script cut short adds nothing when it is run.
#include "formats/writers_impl.h"

#include "core/error.h"
#include "formats/sql_text.h"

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
        std::string head;
        switch (d) {
        case SqlDialect::Sqlite: head = "BEGIN TRANSACTION;\n"; break;
        case SqlDialect::Postgresql: head = "SET client_encoding = 'UTF8';\nBEGIN;\n"; break;
        case SqlDialect::Mysql: head = "SET NAMES utf8mb4;\nSTART TRANSACTION;\n"; break;
        }
        if (options_.replace) head += "DROP TABLE IF EXISTS " + sqlIdentifier(d, name) + ";\n";
        head += createTableSql(d, name, table, options_.layout);
        out_.write(head);
        insert_ = "INSERT INTO " + sqlIdentifier(d, name) + " VALUES (";
        columns_ = table.columns;
    }

    void row(const std::vector<std::string> &values) override {
        ++record_;
        line_.clear();
        if (!long_) {
            line_ += insert_;
            for (std::size_t i = 0; i < columns_.size(); ++i) {
                if (i) line_ += ", ";
                appendSqlLiteral(line_, options_.dialect, i < values.size() ? values[i] : std::string());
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

    void finish() override { out_.write("COMMIT;\n"); }

private:
    OutputFile &out_;
    WriterOptions options_;
    bool long_ = false;
    std::string insert_, line_;
    std::vector<std::string> columns_;
    long long record_ = 0;
};

} // namespace

std::unique_ptr<RecordWriter> makeSqlWriter(OutputFile &out, const WriterOptions &options) {
    return std::make_unique<SqlWriter>(out, options);
}

} // namespace fcdb
