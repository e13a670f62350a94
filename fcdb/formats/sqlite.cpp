// sqlite.cpp: one table, one TEXT column per field, filled with a prepared statement inside one
// transaction. The database is built in the output's temporary file (a copy of the target when
// it already exists), so the target changes only when everything went in.
#include "formats/writers_impl.h"

#include "core/error.h"

#include <sqlite3.h>

#include <sys/stat.h>

namespace fcdb {

namespace {

std::string quoteIdentifier(const std::string &name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

class SqliteWriter : public RecordWriter {
public:
    SqliteWriter(OutputFile &out, std::optional<std::string> table, bool replace)
        : out_(out), table_(std::move(table)), replace_(replace) {
        if (!out_.isFile())
            throw UsageError("sqlite output needs a file: give -o FILE.sqlite (not standard output or a device)");
    }
    ~SqliteWriter() override { close(); }

    void begin(const TableInfo &table) override {
        out_.releaseStream();
        const std::string &path = out_.workPath();
        check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
        copyExistingTarget();
        // The work file is private until renamed; a journal would only slow the import down.
        exec("PRAGMA journal_mode=OFF");
        exec("PRAGMA synchronous=OFF");
        const std::string name = table_ ? *table_ : table.name;
        if (name.empty()) throw UsageError("the table name must not be empty");
        exec("BEGIN");
        if (tableExists(name)) {
            if (!replace_)
                throw FileError(out_.displayName() + ": already holds a table named '" + name + "' (use --replace)");
            exec("DROP TABLE " + quoteIdentifier(name));
        }
        std::string create = "CREATE TABLE " + quoteIdentifier(name) + " (";
        std::string insert = "INSERT INTO " + quoteIdentifier(name) + " VALUES (";
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            if (i) {
                create += ", ";
                insert += ", ";
            }
            create += quoteIdentifier(table.columns[i]) + " TEXT";
            insert += "?";
        }
        create += ")";
        insert += ")";
        exec(create);
        check(sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr));
        columns_ = table.columns.size();
    }

    void row(const std::vector<std::string> &values) override {
        for (std::size_t i = 0; i < columns_; ++i) {
            const std::string &v = i < values.size() ? values[i] : empty_;
            check(sqlite3_bind_text(insert_, static_cast<int>(i + 1), v.data(), static_cast<int>(v.size()),
                                    SQLITE_STATIC));
        }
        const int rc = sqlite3_step(insert_);
        if (rc != SQLITE_DONE) check(rc);
        sqlite3_reset(insert_);
    }

    void finish() override {
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        exec("COMMIT");
        const int rc = sqlite3_close(db_);
        db_ = nullptr;
        if (rc != SQLITE_OK) throw FileError(out_.displayName() + ": " + sqlite3_errstr(rc));
    }

private:
    void copyExistingTarget() {
        struct stat st {};
        const std::string &target = out_.displayName();
        if (::stat(target.c_str(), &st) != 0 || st.st_size == 0) return;
        sqlite3 *src = nullptr;
        if (sqlite3_open_v2(target.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            std::string why = src ? sqlite3_errmsg(src) : "cannot open";
            sqlite3_close(src);
            throw FileError(target + ": exists and is not an SQLite database (" + why + ")");
        }
        sqlite3_backup *b = sqlite3_backup_init(db_, "main", src, "main");
        int rc = b ? sqlite3_backup_step(b, -1) : sqlite3_errcode(db_);
        if (b) sqlite3_backup_finish(b);
        std::string why = sqlite3_errmsg(src);
        sqlite3_close(src);
        if (rc != SQLITE_DONE)
            throw FileError(target + ": exists and is not an SQLite database (" + why + ")");
    }

    bool tableExists(const std::string &name) {
        sqlite3_stmt *q = nullptr;
        check(sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", -1, &q, nullptr));
        sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(q);
        sqlite3_finalize(q);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) check(rc);
        return rc == SQLITE_ROW;
    }

    void exec(const std::string &sql) { check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr)); }

    void check(int rc) {
        if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
        std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        if (rc == SQLITE_FULL) why = "No space left on device";
        throw FileError(out_.displayName() + ": " + why);
    }

    void close() {
        if (insert_) sqlite3_finalize(insert_);
        insert_ = nullptr;
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

    OutputFile &out_;
    std::optional<std::string> table_;
    bool replace_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    std::size_t columns_ = 0;
    const std::string empty_;
};

} // namespace

std::unique_ptr<RecordWriter> makeSqliteWriter(OutputFile &out, const std::optional<std::string> &table,
                                               bool replace) {
    return std::make_unique<SqliteWriter>(out, table, replace);
}

} // namespace fcdb
