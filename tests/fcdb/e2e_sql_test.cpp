// e2e_sql_test.cpp: the installed fcdb writing SQL: `fcdb schema`, `export -f sql` run by the
// sqlite3 program and by throwaway PostgreSQL and MariaDB servers (when installed), and the long
// layout for files wider than a table may be.
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace fcdbtest;

namespace {

std::string sqlite3(const fs::path &db, const std::string &sql) {
    const auto r = run({"/usr/bin/sqlite3", db.string(), sql});
    EXPECT_EQ(r.exitCode, 0) << sql << ": " << r.err;
    return r.out;
}

// The script run by the sqlite3 program into a new database.
void runScript(const fs::path &script, const fs::path &db) {
    const auto r = run({"/usr/bin/sqlite3", "-bail", db.string()}, script.string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

void writeText(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A column of each type --types infer reads, and a text column with a quote, for the typed
// scripts of each dialect; returns its -f sql script for dialect.
std::string typedScript(const TempDir &dir, const std::string &dialect) {
    fcw::Database db;
    db.newVariant = true;
    for (const char *name : {"Count", "Amount", "Born", "Member", "At", "Name"})
        db.formItems.push_back(fcw::Cat({fcw::Name(name), fcw::Plain(": __"), fcw::Bytes{13}}));
    const std::vector<std::vector<std::string>> rows = {{"12", "$1,234.50", "03/15/89", "Y", "9:05", "O'Hara"},
                                                        {"", "(5)", "1/2/05", "n", "14:30:15", "x"},
                                                        {"-3", ".5", "", "Yes", "1:15 PM", "y"}};
    for (const auto &row : rows) {
        std::vector<fcw::Bytes> record;
        for (const auto &v : row) record.push_back(fcw::Plain(v));
        db.records.push_back(record);
    }
    const auto file = writeDatabase(dir / "typed.fcdb", db).string();
    const auto r = run({fcdbPath(), "export", file, "-f", "sql", "--dialect", dialect, "--types", "infer"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

} // namespace

class SqlScript : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
    std::string db() { return writeDatabase(dir / "tricky.fcdb", trickyDatabase(GetParam())).string(); }
};

// -f sql piped into sqlite3 gives the table -f sqlite stores, schema text included, in both layouts;
// fcdb schema prints that same CREATE TABLE.
TEST_P(SqlScript, RunBySqlite3GivesTheTableOfTheSqliteExport) {
    const auto file = db();
    for (const std::string layout : {"wide", "long"}) {
        SCOPED_TRACE(layout);
        const auto ref = dir / (layout + "-ref.sqlite"), fromSql = dir / (layout + "-sql.sqlite");
        const auto script = dir / (layout + ".sql");
        auto r = run({fcdbPath(), "export", file, "-f", "sqlite", "--layout", layout, "-o", ref.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = run({fcdbPath(), "export", file, "-f", "sql", "--layout", layout, "-o", script.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        runScript(script, fromSql);
        EXPECT_EQ(sqlite3(fromSql, ".dump"), sqlite3(ref, ".dump"));

        r = run({fcdbPath(), "schema", file, "--layout", layout});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, sqlite3(ref, "SELECT sql || ';' FROM sqlite_master"));
    }
    // Every value arrived as the file holds it: the quotes, backslash and "'); DROP TABLE t; --".
    std::string expected;
    for (const auto &row : trickyRows()) {
        for (std::size_t i = 0; i < row.size(); ++i) expected += (i ? "|" : "") + row[i];
        expected += "\n";
    }
    EXPECT_EQ(sqlite3(dir / "wide-sql.sqlite", "SELECT * FROM tricky ORDER BY rowid"), expected);
    EXPECT_EQ(
        sqlite3(dir / "long-sql.sqlite",
                "SELECT count(*), sum(record = 2 AND field = 4 AND name = 'Say \"hi\"' AND value = 'back\\slash') "
                "FROM tricky"),
        "18|1\n");
}

// The script run a second time by the sqlite3 shell, which goes on after an error: its CREATE
// TABLE fails, and no row is added, in either layout; a table of another case, or a view of the
// name, is there too. With --replace, a second run gives the table once.
TEST_P(SqlScript, RunTwiceBySqlite3AddsNothingTheSecondTime) {
    const auto file = db();
    const auto target = dir / "twice.sqlite";
    for (const std::string layout : {"wide", "long"}) {
        SCOPED_TRACE(layout);
        const auto script = dir / (layout + ".sql");
        auto r = run({fcdbPath(), "export", file, "-f", "sql", "--layout", layout, "--table", "T_" + layout, "-o",
                      script.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string count = "SELECT count(*) FROM t_" + layout;
        runScript(script, target);
        const std::string once = sqlite3(target, count);
        r = run({"/usr/bin/sqlite3", target.string()}, script.string());
        EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
        std::size_t errors = 0;
        for (std::size_t at = 0; (at = r.err.find(" near line ", at)) != std::string::npos; ++at) ++errors;
        EXPECT_EQ(errors, 1u) << "one error only: " << r.err;
        EXPECT_EQ(sqlite3(target, count), once);
        EXPECT_EQ(sqlite3(target, "SELECT count(*) FROM sqlite_temp_master"), "0\n");
    }
    sqlite3(target, "CREATE VIEW \"tricky\" AS SELECT 1");
    auto r = run({fcdbPath(), "export", file, "-f", "sql"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    writeText(dir / "tricky.sql", r.out);
    r = run({"/usr/bin/sqlite3", target.string()}, (dir / "tricky.sql").string());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(sqlite3(target, "SELECT count(*) FROM sqlite_master WHERE name = 'tricky' AND type = 'view'"), "1\n");

    r = run({fcdbPath(), "export", file, "-f", "sql", "--replace", "--table", "again", "-o", (dir / "r.sql").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    runScript(dir / "r.sql", target);
    runScript(dir / "r.sql", target);
    EXPECT_EQ(sqlite3(target, "SELECT count(*) FROM again"), std::to_string(trickyRows().size()) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Variants, SqlScript, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "New" : "Old"; });

TEST(SqlSchema, QuotesNamesForEachDialect) {
    TempDir dir;
    const auto file = writeDatabase(dir / "tricky.fcdb", trickyDatabase(true)).string();
    auto r = run({fcdbPath(), "schema", file, "--dialect", "mysql", "--table", "a`b"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "CREATE TABLE `a``b` (\n"
                     "  `City` TEXT, -- width 8\n"
                     "  `Field 2` TEXT, -- width 4\n"
                     "  `City 2` TEXT, -- width 8\n"
                     "  `Say \"hi\"` TEXT, -- width 12\n"
                     "  `Note` TEXT, -- width 30\n"
                     "  `Gr\xC3\xBCn` TEXT -- width 5\n"
                     ") DEFAULT CHARSET=utf8mb4;\n");
    r = run({fcdbPath(), "schema", file, "--dialect", "postgresql"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', 30)), "CREATE TABLE \"tricky\" (\n  \"City\" TEXT, -- width 8");
    EXPECT_NE(r.out.find("\n  \"Say \"\"hi\"\"\" TEXT, -- width 12\n"), std::string::npos) << r.out;

    r = run({fcdbPath(), "schema", file, "--dialect", "oracle"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "fcdb: unknown SQL dialect 'oracle' (sqlite, postgresql, mysql)\n");
}

// schema creates the columns export creates: a field without a name that no record fills is
// left out with export's warning, and --all-columns keeps it.
TEST(SqlSchema, CreatesTheColumnsOfTheExport) {
    TempDir dir;
    const std::string file = writeDatabase(dir / "unnamed.fcdb", unnamedFieldsDatabase()).string();
    for (const std::vector<std::string> &flags : {std::vector<std::string>{}, {"--all-columns"}}) {
        SCOPED_TRACE(flags.empty() ? "default" : flags[0]);
        const fs::path ref = dir / ("ref" + std::to_string(flags.size()) + ".sqlite");
        std::vector<std::string> exportArgs = {fcdbPath(), "export", file, "-f", "sqlite", "-o", ref.string()};
        std::vector<std::string> schemaArgs = {fcdbPath(), "schema", file};
        exportArgs.insert(exportArgs.end(), flags.begin(), flags.end());
        schemaArgs.insert(schemaArgs.end(), flags.begin(), flags.end());
        const auto exported = run(exportArgs);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const auto r = run(schemaArgs);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, sqlite3(ref, "SELECT sql || ';' FROM sqlite_master"));
        EXPECT_EQ(r.out.find("Field 2") == std::string::npos, flags.empty()) << r.out;
        EXPECT_NE(r.out.find("Field 4"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, exported.err);
    }
}

// A file wider than SQLite's 2000 columns: the wide layout is refused with what to do, the long
// layout takes it.
TEST(SqlWide, MoreFieldsThanColumnsNeedTheLongLayout) {
    TempDir dir;
    const auto file = writeDatabase(dir / "wide.fcdb", fcw::ManyRecords(true, 3, 2001)).string();
    const std::string tooWide = ": has 2001 fields, and an SQLite table holds at most 2000 columns: use "
                                "--layout long (one row per value: record, field, name, value), or a format without "
                                "that limit (-f csv, -f jsonl)\n";
    const auto out = dir / "wide.sqlite";
    auto r = run({fcdbPath(), "export", file, "-f", "sqlite", "-o", out.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "fcdb: " + file + tooWide);
    r = run({fcdbPath(), "export", file, "-f", "sql"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "fcdb: " + file + tooWide);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"wide.fcdb"});

    r = run({fcdbPath(), "export", file, "-f", "sqlite", "--layout", "long", "-o", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sqlite3(out, "SELECT count(*) FROM wide; SELECT name, value FROM wide WHERE record = 2 AND field = 2001"),
              "6003\nField 2001|" + manyValue(2, 2001) + "\n");
}

// PostgreSQL runs the script as it stands, and reads every value back as it was, whatever its
// backslash setting. Needs a PostgreSQL server installed (Debian's postgresql); run as root it
// runs as the postgres user.
class Postgres : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto &e : fs::directory_iterator("/usr/lib/postgresql", ec_))
            if (fs::exists(e.path() / "bin" / "initdb")) bin_ = e.path() / "bin";
        if (bin_.empty()) GTEST_SKIP() << "no PostgreSQL server installed";
        if (geteuid() == 0) {
            as_ = {"runuser", "-u", "postgres", "--"};
            ASSERT_EQ(run({"chown", "postgres", dir_.path().string()}).exitCode, 0);
        }
        auto r = run(cmd({(bin_ / "initdb").string(), "-D", (dir_ / "data").string(), "-A", "trust", "-U", "fc"}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = run(cmd({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-l", (dir_ / "log").string(), "-w",
                     "-o", "-k " + dir_.path().string() + " -c listen_addresses=''", "start"}));
        ASSERT_EQ(r.exitCode, 0) << r.err << readText(dir_ / "log");
        started_ = true;
    }
    void TearDown() override {
        if (started_) run(cmd({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "fast", "stop"}));
    }
    std::vector<std::string> cmd(std::vector<std::string> args) {
        args.insert(args.begin(), as_.begin(), as_.end());
        return args;
    }
    // stop: psql stops at the first error (else it goes on, as it does by default).
    RunResult psql(const std::vector<std::string> &args, const std::string &input = "/dev/null", bool stop = true) {
        std::vector<std::string> all{(bin_ / "psql").string(),
                                     "-h",
                                     dir_.path().string(),
                                     "-U",
                                     "fc",
                                     "-d",
                                     "postgres",
                                     "-X",
                                     "-q",
                                     "-v",
                                     stop ? "ON_ERROR_STOP=1" : "ON_ERROR_STOP=0"};
        all.insert(all.end(), args.begin(), args.end());
        return run(all, input);
    }

    TempDir dir_;
    std::error_code ec_;
    fs::path bin_;
    std::vector<std::string> as_;
    bool started_ = false;
};

TEST_F(Postgres, RunsTheScriptAndReadsEveryValueBack) {
    TempDir work;
    const auto file = writeDatabase(work / "tricky.fcdb", trickyDatabase(false)).string();
    for (const std::string backslashes : {"on", "off"}) {
        SCOPED_TRACE("standard_conforming_strings " + backslashes);
        auto r = run({fcdbPath(), "export", file, "-f", "sql", "--dialect", "postgresql", "--replace"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto script = work / "tricky.sql";
        writeText(script, "SET standard_conforming_strings = " + backslashes + ";\n" + r.out);
        r = psql({"-f", script.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = psql({"-c", "COPY (SELECT * FROM tricky) TO STDOUT WITH (FORMAT csv, HEADER)"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto expected = trickyRows();
        expected.insert(expected.begin(), trickyColumns());
        EXPECT_EQ(parseCsv(r.out), expected);
    }
    auto r = run(
        {fcdbPath(), "export", file, "-f", "sql", "--dialect", "postgresql", "--layout", "long", "--table", "long"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    writeText(work / "long.sql", r.out);
    ASSERT_EQ(psql({"-f", (work / "long.sql").string()}).exitCode, 0);
    r = psql(
        {"-At", "-c", "SELECT count(*), string_agg(value, '|' ORDER BY field) FILTER (WHERE record = 2) FROM long"});
    EXPECT_EQ(r.out, "18|A & B|y|line one line two|back\\slash|tab?|caf\xC3\xA9\n");

    // Run again as psql runs a script by default, going on after errors: the failed CREATE TABLE
    // leaves the transaction failed, so no row is added.
    r = psql({"-f", (work / "long.sql").string()}, "/dev/null", /*stop=*/false);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(psql({"-At", "-c", "SELECT count(*) FROM long"}).out, "18\n");
}

TEST_F(Postgres, RunsTheTypedScriptWithEachColumnOfItsType) {
    TempDir work;
    writeText(work / "typed.sql", typedScript(work, "postgresql"));
    ASSERT_EQ(psql({"-f", (work / "typed.sql").string()}).exitCode, 0);
    auto r = psql({"-At", "-c",
                   "SELECT string_agg(data_type, ',' ORDER BY ordinal_position) FROM information_schema.columns "
                   "WHERE table_name = 'typed'"});
    EXPECT_EQ(r.out, "bigint,numeric,date,boolean,time without time zone,text\n");
    r = psql({"-c", "COPY typed TO STDOUT WITH (FORMAT csv)"});
    EXPECT_EQ(r.out, "12,1234.50,1989-03-15,t,09:05:00,O'Hara\n,-5,2005-01-02,f,14:30:15,x\n-3,0.5,,t,13:15:00,y\n");
}

// MySQL's dialect on a throwaway MariaDB server (when one is installed): the script runs as it
// stands and every value comes back as it was, with or without NO_BACKSLASH_ESCAPES. Run as root,
// the server runs as the mysql user.
class Mariadb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/sbin/mariadbd") || !fs::exists("/usr/bin/mariadb-install-db"))
            GTEST_SKIP() << "no MariaDB server installed";
        // A temporary folder of its own: servers of tests run side by side otherwise share /tmp,
        // where one's bootstrap has been seen to lose its temporary table.
        fs::create_directory(dir_ / "tmp");
        std::vector<std::string> as;
        if (geteuid() == 0) {
            as = {"runuser", "-u", "mysql", "--"};
            ASSERT_EQ(run({"chown", "mysql", dir_.path().string(), (dir_ / "tmp").string()}).exitCode, 0);
        }
        auto install = as;
        install.insert(install.end(),
                       {"/usr/bin/mariadb-install-db", "--no-defaults", "--datadir=" + (dir_ / "data").string(),
                        "--skip-test-db", "--tmpdir=" + (dir_ / "tmp").string()});
        auto r = run(install);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            auto server = as;
            server.insert(server.end(),
                          {"/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + (dir_ / "data").string(),
                           "--tmpdir=" + (dir_ / "tmp").string(), "--socket=" + socket(), "--skip-networking",
                           "--skip-grant-tables", "--log-error=" + (dir_ / "log").string()});
            std::vector<char *> argv;
            for (auto &a : server) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 300 && !fs::exists(socket()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(fs::exists(socket())) << readText(dir_ / "log");
        ASSERT_EQ(client({"-e", "CREATE DATABASE t"}).exitCode, 0);
    }
    void TearDown() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    std::string socket() const { return (dir_ / "sock").string(); }
    RunResult client(std::vector<std::string> args, const std::string &input = "/dev/null") {
        args.insert(args.begin(), {"/usr/bin/mariadb", "--no-defaults", "--socket=" + socket(), "-N", "-B", "-r"});
        return run(args, input);
    }

    TempDir dir_;
    pid_t pid_ = -1;
};

TEST_F(Mariadb, RunsTheScriptAndReadsEveryValueBack) {
    TempDir work;
    const auto file = writeDatabase(work / "tricky.fcdb", trickyDatabase(true)).string();
    for (const std::string mode : {"", "NO_BACKSLASH_ESCAPES"}) {
        SCOPED_TRACE("sql_mode " + mode);
        auto r = run({fcdbPath(), "export", file, "-f", "sql", "--dialect", "mysql", "--replace"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto script = work / "tricky.sql";
        writeText(script, "SET sql_mode = '" + mode + "';\n" + r.out);
        r = client({"t"}, script.string());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = client({"t", "-e", "SELECT * FROM tricky"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string expected;
        for (const auto &row : trickyRows()) {
            for (std::size_t i = 0; i < row.size(); ++i) expected += (i ? "\t" : "") + row[i];
            expected += "\n";
        }
        EXPECT_EQ(r.out, expected);
        r = client({"t", "-e",
                    "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_NAME = 'tricky' "
                    "ORDER BY ORDINAL_POSITION"});
        std::string names;
        for (const auto &c : trickyColumns()) names += c + "\n";
        EXPECT_EQ(r.out, names);
    }
    // Without --replace, run twice: the client stops at the second CREATE TABLE, and the rows
    // are there once. Cut short before its COMMIT, a script adds no row (MySQL commits a CREATE
    // TABLE at once, so the table itself is there, empty).
    auto r = run({fcdbPath(), "export", file, "-f", "sql", "--dialect", "mysql", "--table", "twice"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string script = r.out;
    writeText(work / "twice.sql", script);
    ASSERT_EQ(client({"t"}, (work / "twice.sql").string()).exitCode, 0);
    r = client({"t"}, (work / "twice.sql").string());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(client({"t", "-e", "SELECT count(*) FROM twice"}).out, std::to_string(trickyRows().size()) + "\n");
    writeText(work / "cut.sql", script.substr(0, script.rfind("COMMIT;")) + std::string("INSERT INTO nowhere;\n"));
    ASSERT_EQ(client({"t", "-e", "DROP TABLE twice"}).exitCode, 0);
    r = client({"t"}, (work / "cut.sql").string());
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(client({"t", "-e", "SELECT count(*) FROM twice"}).out, "0\n");
}

TEST_F(Mariadb, RunsTheTypedScriptWithEachColumnOfItsType) {
    TempDir work;
    writeText(work / "typed.sql", typedScript(work, "mysql"));
    auto r = client({"t"}, (work / "typed.sql").string());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = client({"t", "-e",
                "SELECT GROUP_CONCAT(DATA_TYPE ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS "
                "WHERE TABLE_NAME = 'typed'"});
    EXPECT_EQ(r.out, "bigint,double,date,tinyint,time,text\n");
    r = client({"t", "-e", "SELECT * FROM typed"});
    EXPECT_EQ(r.out, "12\t1234.5\t1989-03-15\t1\t09:05:00\tO'Hara\nNULL\t-5\t2005-01-02\t0\t14:30:15\tx\n"
                     "-3\t0.5\tNULL\t1\t13:15:00\ty\n");
}
