// e2e_sqlite_test.cpp: the installed fcdb adding tables to SQLite databases: several exports at
// once into one file, a database another program keeps locked, and targets that are not SQLite
// databases. Read back with the SQLite library and the sqlite3 program.
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

using namespace fcdbtest;

namespace {

std::string query(const fs::path &db, const std::string &sql) {
    const auto r = run({"/usr/bin/sqlite3", db.string(), sql});
    EXPECT_EQ(r.exitCode, 0) << sql << ": " << r.err;
    return r.out;
}

// A database made by another program: one table of its own, in the given journal mode.
void makeForeignDatabase(const fs::path &db, const std::string &journalMode) {
    query(db, "PRAGMA journal_mode=" + journalMode +
                  "; CREATE TABLE keep(a, b); INSERT INTO keep VALUES (1, 'x'), (2, 'y');");
}

// Another program holding the write lock of a database until release().
class WriteLock {
public:
    explicit WriteLock(const fs::path &db) {
        EXPECT_EQ(sqlite3_open(db.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE; INSERT INTO keep VALUES (3, 'z')", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    ~WriteLock() { release(); }
    void release() {
        if (!db_) return;
        EXPECT_EQ(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3 *db_ = nullptr;
};

} // namespace

// Six exports of different tables into one database at once: a new file (the exports race to
// create it), a database in rollback-journal mode and one in WAL mode. Every export succeeds, every
// table is there in full, the database's own table and journal mode are as they were, and no
// temporary file is left.
TEST(SqliteTarget, SixConcurrentExportsKeepEveryTable) {
    constexpr int kExports = 6, kRecords = 20000;
    TempDir inputs;
    const auto file = writeDatabase(inputs / "big.fcdb", fcw::ManyRecords(true, kRecords, 3)).string();
    for (const std::string mode : {"", "delete", "wal"}) {
        SCOPED_TRACE(mode.empty() ? "new file" : mode);
        TempDir dir;
        const auto db = dir / "one.sqlite";
        if (!mode.empty()) makeForeignDatabase(db, mode);

        std::vector<RunResult> results(kExports);
        std::vector<std::thread> exports;
        for (int i = 0; i < kExports; ++i)
            exports.emplace_back([&, i] {
                results[i] = run({fcdbPath(), "export", file, "-f", "sqlite", "-o", db.string(), "--table",
                                  "t" + std::to_string(i + 1)});
            });
        for (auto &t : exports) t.join();

        for (int i = 0; i < kExports; ++i) {
            EXPECT_EQ(results[i].exitCode, 0) << results[i].err;
            const std::string t = "t" + std::to_string(i + 1);
            EXPECT_EQ(query(db, "SELECT count(*), min(rowid), max(rowid) FROM " + t),
                      std::to_string(kRecords) + "|1|" + std::to_string(kRecords) + "\n");
            EXPECT_EQ(query(db, "SELECT \"Field 1\", \"Field 3\" FROM " + t + " WHERE rowid = 12345"),
                      manyValue(12345, 1) + "|" + manyValue(12345, 3) + "\n");
        }
        if (!mode.empty()) {
            EXPECT_EQ(query(db, "PRAGMA journal_mode"), mode + "\n");
            EXPECT_EQ(query(db, "SELECT * FROM keep ORDER BY a"), "1|x\n2|y\n");
        }
        EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok\n");
        for (const auto &name : dir.entries()) EXPECT_EQ(name.rfind("one.sqlite", 0), 0u) << name;
    }
}

// A writer that keeps the database locked: an export waits for it, and one that cannot get the lock
// within --lock-timeout says so, exits 1 and adds nothing.
TEST(SqliteTarget, ExportWaitsForAnotherWriterAndGivesUpAtTheLockTimeout) {
    TempDir dir;
    const auto file = writeDatabase(dir / "small.fcdb", fcw::ManyRecords(false, 50, 2)).string();
    const auto db = dir / "one.sqlite";
    makeForeignDatabase(db, "delete");
    {
        WriteLock lock(db);
        const auto r = run({fcdbPath(), "export", file, "-f", "sqlite", "-o", db.string(), "--lock-timeout", "1"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "fcdb: " + db.string() +
                             ": another program kept the database locked for 1 s, so the table was not added "
                             "(--lock-timeout SECONDS waits longer)\n");
    }
    EXPECT_EQ(query(db, "SELECT name FROM sqlite_master"), "keep\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"one.sqlite", "small.fcdb"}));

    WriteLock lock(db);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        lock.release();
    });
    const auto r = run({fcdbPath(), "export", file, "-f", "sqlite", "-o", db.string(), "--lock-timeout", "30"});
    releaser.join();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(query(db, "SELECT count(*) FROM small; SELECT count(*) FROM keep"), "50\n4\n");
}

// Targets that are no SQLite database, or not one fcdb may add to, are refused before any record is
// read, with the reason, and left as they were.
TEST(SqliteTarget, RefusesTargetsItCannotAddTo) {
    TempDir dir;
    const auto file = writeDatabase(dir / "small.fcdb", fcw::ManyRecords(true, 5, 2)).string();
    writeBytes(dir / "notes.csv", {'a', ',', 'b', '\r', '\n'});
    const auto readOnly = dir / "ro.sqlite";
    makeForeignDatabase(readOnly, "delete");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
    const auto withView = dir / "view.sqlite";
    query(withView, "CREATE VIEW small AS SELECT 1");
    struct Case {
        fs::path target;
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {dir / "notes.csv",
         {},
         ": exists and is not an SQLite database; an SQLite export adds its table to an SQLite database or creates "
         "a new file, and replaces nothing else: give -o a new file name"},
        {withView, {"--replace"}, ": already holds a view named 'small' (choose another name with --table)"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (geteuid() != 0) // root writes to read-only files
        all.push_back({readOnly, {}, ": the database is read-only, so no table can be added to it"});
    for (const auto &c : all) {
        const std::string before = readText(c.target);
        // -q: "notes.csv" would also get the warning that -f sqlite contradicts its name.
        std::vector<std::string> args{fcdbPath(), "-q", "export", file, "-f", "sqlite", "-o", c.target.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "fcdb: " + c.target.string() + c.message + "\n");
        EXPECT_EQ(readText(c.target), before);
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"notes.csv", "ro.sqlite", "small.fcdb", "view.sqlite"}));
}

// convert --into: every file a table of one existing (WAL) database, names made unique ignoring
// case, on several threads; a file that fails adds no table and is named, the others go in.
TEST(ConvertInto, EveryFileBecomesATableOfOneDatabase) {
    TempDir dir;
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "y");
    const auto a = writeDatabase(dir / "x" / "a.fcdb", fcw::ManyRecords(true, 300, 3)).string();
    const auto upperA = writeDatabase(dir / "y" / "A.fcdb", fcw::ManyRecords(false, 200, 2)).string();
    const auto c = writeDatabase(dir / "x" / "c.fcdb", trickyDatabase(true)).string();
    const auto bad = (dir / "x" / "bad.fcdb").string();
    writeBytes(bad, {'n', 'o'});
    const auto db = dir / "one.sqlite";
    makeForeignDatabase(db, "wal");

    auto r = run({fcdbPath(), "convert", a, upperA, bad, c, "--into", db.string(), "-j", "4"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("fcdb: " + bad + ": not a First Choice database\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fcdb: converted 3 of 4 files (503 records) into " + db.string()), std::string::npos) << r.err;
    EXPECT_EQ(query(db, "SELECT name FROM sqlite_master ORDER BY name"), "A-2\na\nc\nkeep\n");
    EXPECT_EQ(query(db, "SELECT count(*) FROM a; SELECT count(*) FROM \"A-2\"; SELECT \"Note\" FROM c WHERE rowid = 1"),
              "300\n200\n'); DROP TABLE t; --\n");
    EXPECT_EQ(query(db, "PRAGMA journal_mode; SELECT count(*) FROM keep"), "wal\n2\n");

    // Again: the tables are there, so each file is refused by name, and --replace replaces them.
    r = run({fcdbPath(), "convert", a, "--into", db.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("fcdb: " + a + ": " + db.string() + ": already holds a table named 'a' (use --replace)\n"),
              std::string::npos)
        << r.err;
    r = run({fcdbPath(), "convert", a, upperA, c, "--into", db.string(), "--replace"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(query(db, "SELECT count(*) FROM sqlite_master; PRAGMA integrity_check"), "4\nok\n");

    r = run({fcdbPath(), "convert", a, "--into", db.string(), "-f", "csv"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "fcdb: --into writes one SQLite database: leave out -f or give -f sqlite\n");
}
