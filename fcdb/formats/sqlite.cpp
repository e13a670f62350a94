// sqlite.cpp: one table per export, one column per field, TEXT or of its inferred type (or one
// row per value in the long layout). The table is built first in a private database, the output's temporary file, with
// a prepared statement inside one transaction. A new target is that file renamed into place, without replacing a file
// that appeared meanwhile. An existing target (or one that appeared) gets the table copied in within one transaction of
// its own, under SQLite's locking: writers wait for each other (up to the lock timeout), readers see all of the table
// or none of it, and the database's other tables and settings (journal mode included) stay as they were. The private
// database is attached read-only for the copy, so that the transaction writes to the target alone: one that wrote to
// two files would need a super-journal, which a failed write could leave beside the target.
#include "formats/writers_impl.h"

#include "core/error.h"
#include "sql_text/sql_text.h"

#include "libraries/sqlite_library.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <new>

namespace fcdb {

namespace {

// A connection, with errors as FileErrors naming the target.
class Connection {
public:
    Connection(std::string display, int lockTimeoutMs) : display_(std::move(display)), timeoutMs_(lockTimeoutMs) {}
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // URI file names are understood (ATTACH is given one); a path that would read as one is
    // given as "./file:...".
    void open(const std::string &path, int flags) {
        path_ = path;
        const std::string name = path.rfind("file:", 0) == 0 ? "./" + path : path;
        const int rc = sqlite().open_v2(name.c_str(), &db_, flags | SQLITE_OPEN_URI, nullptr);
        if (rc != SQLITE_OK) fail(rc);
        sqlite().extended_result_codes(db_, 1);
        sqlite().busy_timeout(db_, timeoutMs_);
    }
    // Closes; throws when the close fails (the last write of a database can fail here).
    void finish() {
        const int rc = sqlite().close(db_);
        db_ = nullptr;
        if (rc != SQLITE_OK) throw FileError(FileSide::Output, FileFault::Other, display_, sqlite().errstr(rc));
    }
    void close() {
        if (db_) sqlite().close_v2(db_);
        db_ = nullptr;
    }

    sqlite3 *get() const { return db_; }
    void exec(const std::string &sql) { check(sqlite().exec(db_, sql.c_str(), nullptr, nullptr, nullptr)); }

    // The type ("table", "view"...) of the schema object named name, compared as SQLite compares
    // names (ASCII case ignored); empty when there is none.
    std::string objectType(const std::string &schema, const std::string &name) {
        sqlite3_stmt *q = nullptr;
        const std::string sql = "SELECT type FROM " + sqlIdentifier(SqlDialect::Sqlite, schema) +
                                ".sqlite_master WHERE name = ?1 COLLATE NOCASE";
        check(sqlite().prepare_v2(db_, sql.c_str(), -1, &q, nullptr));
        sqlite().bind_text(q, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        const int rc = sqlite().step(q);
        std::string type;
        if (rc == SQLITE_ROW) type = reinterpret_cast<const char *>(sqlite().column_text(q, 0));
        sqlite().finalize(q);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) check(rc);
        return type;
    }

    void check(int rc) {
        if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
        fail(rc);
    }
    [[noreturn]] void fail(int rc) {
        const int primary = rc & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            throw FileError(FileSide::Output, FileFault::Other, display_,
                            "another program kept the database locked for " + std::to_string(timeoutMs_ / 1000) +
                                " s, so the table was not added (--lock-timeout SECONDS waits longer)");
        // The system's own error, when a system call failed, says more than SQLite's code: a
        // full disk, the file size limit, too many open files.
        const int e = db_ ? sqlite().system_errno(db_) : 0;
        if (e == EFBIG || ((primary == SQLITE_IOERR || primary == SQLITE_FULL) && atSizeLimit()))
            throw FileError(FileSide::Output, FileFault::SizeLimit, display_, "file size limit reached", EFBIG);
        if (primary == SQLITE_FULL) throw FileError::system(FileSide::Output, display_, e ? e : ENOSPC);
        if (primary == SQLITE_NOTADB) throw notSqlite(display_);
        if (primary == SQLITE_NOMEM) throw std::bad_alloc();
        std::string why = db_ ? sqlite().errmsg(db_) : sqlite().errstr(rc);
        if (primary == SQLITE_CORRUPT) why = "a damaged SQLite database (" + why + ")";
        if (e && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN))
            why += std::string(" (") + std::strerror(e) + ")";
        throw FileError(FileSide::Output, FileFault::Other, display_, why, e);
    }

    static FileError notSqlite(const std::string &display) {
        return FileError(FileSide::Output, FileFault::Refused, display,
                         "exists and is not an SQLite database; an SQLite export adds its table to an "
                         "SQLite database or creates a new file, and replaces nothing else: give -o a "
                         "new file name");
    }

private:
    // SQLite keeps a failed write's errno to itself: a database file that has grown to within a
    // page of the process's file size limit tells that the limit stopped the write.
    bool atSizeLimit() const {
        struct rlimit limit {};
        struct stat st {};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
        if (path_.empty() || ::stat(path_.c_str(), &st) != 0) return false;
        constexpr uint64_t kLargestPage = 65536;
        return static_cast<uint64_t>(st.st_size) + kLargestPage > limit.rlim_cur;
    }

    std::string display_, path_;
    int timeoutMs_;
    sqlite3 *db_ = nullptr;
};

// A file of zero bytes is an empty database to SQLite; anything else must start with its magic.
// A file that cannot be read is an error of its own (no descriptor left, a failing disk).
bool hasSqliteHeader(const std::string &path, const std::string &display, off_t size) {
    if (size == 0) return true;
    char head[16] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError::system(FileSide::Output, display, errno);
    ssize_t got;
    do got = ::pread(fd, head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    const int e = errno;
    ::close(fd);
    if (got < 0) throw FileError::system(FileSide::Output, display, e);
    return got == sizeof head && std::memcmp(head, "SQLite format 3", 16) == 0;
}

// The work file's name as a URI that opens it read-only: every byte but the plain ones escaped.
std::string readOnlyUri(const std::string &path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?mode=ro";
}

class SqliteWriter : public RecordWriter {
public:
    SqliteWriter(OutputFile &out, const WriterOptions &options)
        : out_(out), options_(options), work_(out.displayName(), options.lockTimeoutMs),
          target_(out.displayName(), options.lockTimeoutMs) {
        if (!out_.isFile())
            throw UsageError("sqlite output needs a file: give -o FILE.sqlite (not standard output or a device)");
    }

    void begin(const TableInfo &table) override {
        name_ = options_.table ? *options_.table : table.name;
        if (name_.empty()) throw UsageError("the table name must not be empty");
        long_ = options_.layout == Layout::Long;
        openExistingTarget();

        out_.releaseStream();
        // Only this writer's thread uses the connection: without SQLite's own mutex, binding a
        // value and stepping the statement take no lock (they took one each, a third of a row's cost).
        work_.open(out_.workPath(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
        // The library's own limit: 2000 unless SQLite was built otherwise.
        const int limit = sqlite().limit(work_.get(), SQLITE_LIMIT_COLUMN, -1);
        if (!long_) checkColumns(table, SqlDialect::Sqlite, static_cast<std::size_t>(limit));
        // The work file is private until it is published; a journal would only slow it down.
        work_.exec("PRAGMA journal_mode=OFF");
        work_.exec("PRAGMA synchronous=OFF");
        work_.exec("BEGIN");
        create_ = createTableSql(SqlDialect::Sqlite, name_, table, options_.layout);
        work_.exec(create_);
        const std::size_t params = long_ ? longLayoutColumns().size() : table.columns.size();
        std::string insert = "INSERT INTO " + sqlIdentifier(SqlDialect::Sqlite, name_) + " VALUES (";
        for (std::size_t i = 0; i < params; ++i) insert += i ? ", ?" : "?";
        insert += ")";
        work_.check(sqlite().prepare_v2(work_.get(), insert.c_str(), -1, &insert_, nullptr));
        columns_ = table.columns;
        if (!long_) types_ = table.types;
    }

    void row(const std::vector<std::string> &values) override {
        insertRecord([&](std::size_t i) -> std::string_view { return value(values, i); });
    }

    // The same from the record's buffer, its values bound where they lie.
    void rowText(const RecordText &values) override {
        insertRecord([&](std::size_t i) { return i < values.size() ? values[i] : std::string_view(); });
    }

    void finish() override {
        sqlite().finalize(insert_);
        insert_ = nullptr;
        work_.exec("COMMIT");
        work_.finish();
        if (!target_.get() && out_.commitUnlessExists()) return;
        mergeIntoTarget();
        out_.abandon(); // the work file has been copied in
    }

    ~SqliteWriter() override {
        if (insert_) sqlite().finalize(insert_);
    }

private:
    // An existing target is opened now, so that a file that is not a database, a read-only one
    // or a clash of table names is reported before any record is read. The name is looked at
    // again under the write lock when the table goes in.
    void openExistingTarget() {
        const std::string &path = out_.targetPath();
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        if (!hasSqliteHeader(path, out_.displayName(), st.st_size)) throw Connection::notSqlite(out_.displayName());
        target_.open(path, SQLITE_OPEN_READWRITE);
        if (sqlite().db_readonly(target_.get(), "main") == 1 && ::access(path.c_str(), W_OK) == 0) {
            // SQLite opens a file read-only when opening it for writing fails, whatever the
            // reason: one the permissions allow to be written is tried once more.
            target_.close();
            target_.open(path, SQLITE_OPEN_READWRITE);
            if (sqlite().db_readonly(target_.get(), "main") == 1)
                throw FileError(FileSide::Output, FileFault::Other, out_.displayName(),
                                "cannot be opened for writing, though its permissions allow it");
        }
        if (sqlite().db_readonly(target_.get(), "main") == 1)
            throw FileError(FileSide::Output, FileFault::Refused, out_.displayName(),
                            "the database is read-only, so no table can be added to it");
        refuseClash(target_.objectType("main", name_));
    }

    void refuseClash(const std::string &type) {
        if (type.empty() || (type == "table" && options_.replace)) return;
        if (type == "table")
            throw FileError(FileSide::Output, FileFault::Refused, out_.displayName(),
                            "already holds a table named '" + name_ + "' (use --replace)");
        throw FileError(FileSide::Output, FileFault::Refused, out_.displayName(),
                        "already holds a " + type + " named '" + name_ + "' (choose another name with --table)");
    }

    // The table goes into the target in one transaction, taken with BEGIN IMMEDIATE so that the
    // write lock is held from the name check to the commit.
    void mergeIntoTarget() {
        if (!target_.get()) {
            // Created by another export meanwhile, or a file system that cannot publish without
            // replacing: SQLite creates or opens the file in place, under its locks.
            target_.open(out_.targetPath(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        }
        sqlite3_stmt *attach = nullptr;
        target_.check(sqlite().prepare_v2(target_.get(), "ATTACH DATABASE ?1 AS fcdb_work", -1, &attach, nullptr));
        const std::string uri = readOnlyUri(out_.workPath());
        sqlite().bind_text(attach, 1, uri.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite().step(attach);
        sqlite().finalize(attach);
        target_.check(rc);

        const std::string table = sqlIdentifier(SqlDialect::Sqlite, name_);
        target_.exec("BEGIN IMMEDIATE");
        // From the lock (no journal yet: a signal while fcdb waits for it ends the process at
        // once) to the close that removes the journal, a signal waits: the database gets the
        // whole table or none, and no journal is left beside it (a failure closes it, which
        // rolls the transaction back, before the signal may end the process).
        SignalsDeferred untilClosed;
        try {
            const std::string type = target_.objectType("main", name_);
            refuseClash(type);
            if (!type.empty()) target_.exec("DROP TABLE main." + table);
            target_.exec(create_);
            target_.exec("INSERT INTO main." + table + " SELECT * FROM fcdb_work." + table + " ORDER BY rowid");
            target_.exec("COMMIT");
            target_.exec("DETACH DATABASE fcdb_work");
            target_.finish();
        } catch (...) {
            target_.close();
            throw;
        }
    }

    // One record's row (or, in the long layout, its rows), at(i) giving field i's text.
    template <typename At>
    void insertRecord(At at) {
        ++record_;
        if (!long_) {
            if (types_.empty()) {
                for (std::size_t i = 0; i < columns_.size(); ++i) bindText(static_cast<int>(i + 1), at(i));
            } else {
                for (std::size_t i = 0; i < columns_.size(); ++i) bindTyped(static_cast<int>(i + 1), types_[i], at(i));
            }
            step();
            return;
        }
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            sqlite().bind_int64(insert_, 1, record_);
            sqlite().bind_int64(insert_, 2, static_cast<sqlite3_int64>(i + 1));
            bindText(3, columns_[i]);
            bindText(4, at(i));
            step();
        }
    }
    static const std::string &value(const std::vector<std::string> &values, std::size_t i) {
        static const std::string empty;
        return i < values.size() ? values[i] : empty;
    }
    void bindText(int index, std::string_view text) {
        // A null pointer would bind NULL: an empty value is bound as empty text.
        const char *bytes = text.data() ? text.data() : "";
        work_.check(sqlite().bind_text(insert_, index, bytes, static_cast<int>(text.size()), SQLITE_STATIC));
    }
    // A typed column's value in its storage class: an integer, a real, 0 or 1, or ISO text;
    // NULL when empty.
    void bindTyped(int index, ColumnType type, std::string_view v) {
        if (type == ColumnType::Text) return bindText(index, v);
        if (v.empty()) return work_.check(sqlite().bind_null(insert_, index));
        switch (type) {
        case ColumnType::Integer: {
            sqlite3_int64 n = 0;
            std::from_chars(v.data(), v.data() + v.size(), n);
            return work_.check(sqlite().bind_int64(insert_, index, n));
        }
        case ColumnType::Decimal: {
            double x = 0;
            std::from_chars(v.data(), v.data() + v.size(), x);
            return work_.check(sqlite().bind_double(insert_, index, x));
        }
        case ColumnType::YesNo: return work_.check(sqlite().bind_int(insert_, index, v == "true" ? 1 : 0));
        case ColumnType::Date:
        case ColumnType::Time:
        case ColumnType::Text: break;
        }
        bindText(index, v);
    }
    void step() {
        const int rc = sqlite().step(insert_);
        if (rc != SQLITE_DONE) work_.check(rc);
        sqlite().reset(insert_);
    }

    OutputFile &out_;
    WriterOptions options_;
    Connection work_;   // the private database the table is built in
    Connection target_; // the target, once it is known to exist
    std::string name_, create_;
    bool long_ = false;
    std::vector<std::string> columns_;
    std::vector<ColumnType> types_; // wide: each column's, empty when none were inferred
    sqlite3_stmt *insert_ = nullptr;
    sqlite3_int64 record_ = 0;
};

} // namespace

std::unique_ptr<RecordWriter> makeSqliteWriter(OutputFile &out, const WriterOptions &options) {
    return std::make_unique<SqliteWriter>(out, options);
}

} // namespace fcdb
