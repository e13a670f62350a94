// module_test.cpp: libfcsqlite.so as installed, loaded by the sqlite3 program: the virtual table
// gives what `fcdb export -f sqlite` stores, it is found by name, it is read-only, and its errors
// name the file.
#include "generators.h"
#include "support.h"
#include "value_cases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace fcdbtest;

namespace {

const std::string kModule = std::string(FCSQLITE_INSTALLED_DIR) + "/libfcsqlite";

// The sqlite3 program with its arguments (database, then commands), run in folder.
RunResult shell(const fs::path &folder, std::vector<std::string> args, const std::string &libraryPath = "") {
    std::vector<std::string> argv{"env", "-C", folder.string()};
    if (std::string(FCSQLITE_SHELL_PRELOAD).size()) {
        argv.push_back(std::string("LD_PRELOAD=") + FCSQLITE_SHELL_PRELOAD);
        argv.push_back("ASAN_OPTIONS=detect_leaks=0");
    }
    if (!libraryPath.empty()) argv.push_back("LD_LIBRARY_PATH=" + libraryPath);
    argv.push_back("/usr/bin/sqlite3");
    argv.push_back("-bail");
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// A SQL string literal.
std::string literal(const std::string &text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

} // namespace

class ModuleQuery : public ::testing::TestWithParam<bool> {};

// Every row, column name and value as the SQLite export stores them, in both variants and with an
// encoding given; the table persists in a database file and works again when it is reopened.
TEST_P(ModuleQuery, GivesWhatTheSqliteExportStores) {
    TempDir dir;
    const std::string file = "it's.fcdb"; // a quote in the name the module's argument carries
    writeDatabase(dir / file, trickyDatabase(GetParam()));
    writeDatabase(dir / "many.fcdb", fcw::ManyRecords(GetParam(), 3000, 4));
    for (const auto &[input, encoding] :
         {std::pair<std::string, std::string>{file, ""}, {file, "raw"}, {"many.fcdb", ""}}) {
        SCOPED_TRACE(input + " " + encoding);
        std::vector<std::string> exportArgs{fcdbPath(), "export",   (dir / input).string(),        "-f",
                                            "sqlite",   "-o",       (dir / "ref.sqlite").string(), "--table",
                                            "ref",      "--replace"};
        if (!encoding.empty()) exportArgs.insert(exportArgs.begin() + 1, {"--encoding", encoding});
        auto r = run(exportArgs);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string args = literal(input) + (encoding.empty() ? "" : ", " + literal("encoding=" + encoding));
        r = shell(dir.path(), {"vt.sqlite", ".load " + kModule, "DROP TABLE IF EXISTS t",
                               "CREATE VIRTUAL TABLE t USING fcdb(" + args + ")"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = shell(dir.path(), {"vt.sqlite", ".load " + kModule, "ATTACH 'ref.sqlite' AS ref", ".mode json",
                               "SELECT rowid, * FROM t", "SELECT rowid, * FROM ref.ref"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto half = r.out.find("]\n[");
        ASSERT_NE(half, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(0, half + 2), r.out.substr(half + 2));
        EXPECT_GT(half, 300u);
    }
    // A lookup by rowid is the record of that number; none has number 0 or one past the last.
    const auto r = shell(dir.path(), {"vt.sqlite", ".load " + kModule, "SELECT \"Field 2\" FROM t WHERE rowid = 2999",
                                      "SELECT count(*) FROM t WHERE rowid IN (0, 3001, -1)",
                                      "SELECT count(*), max(rowid) FROM t WHERE \"Field 4\" LIKE 'r1__ f4'"});
    EXPECT_EQ(r.out, manyValue(2999, 2) + "\n0\n100|199\n") << r.err;
}

// A file going on past the last block a block number can name gives the records of the database
// its numbered blocks hold, and the query ends.
TEST_P(ModuleQuery, AFilePastTheLastNumberedBlockGivesItsDatabase) {
    TempDir dir;
    writeBytes(dir / "large.fcdb", fcw::PastTheLastBlock(GetParam(), 30));
    const auto r = shell(dir.path(), {":memory:", ".load " + kModule, "CREATE VIRTUAL TABLE t USING fcdb('large.fcdb')",
                                      "SELECT count(*), (SELECT \"Field 3\" FROM t WHERE rowid = 30) FROM t"});
    EXPECT_EQ(r.out, "30|" + manyValue(30, 3) + "\n") << r.err;
}

INSTANTIATE_TEST_SUITE_P(Variants, ModuleQuery, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "New" : "Old"; });

// `.load libfcsqlite` and load_extension('libfcsqlite') find the extension by its name on the
// library path, and it finds the filter installed beside it.
TEST(ModuleLoading, ByNameFromTheShellAndFromSql) {
    TempDir dir;
    writeDatabase(dir / "c.fcdb", fcw::ContactList(true));
    for (const std::string load : {".load libfcsqlite", "SELECT load_extension('libfcsqlite')"}) {
        const auto r = shell(dir.path(),
                             {":memory:", load, "CREATE VIRTUAL TABLE c USING fcdb(c.fcdb)",
                              "SELECT count(*), min(\"First Name\") FROM c"},
                             FCSQLITE_INSTALLED_DIR);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.substr(r.out.size() - 10), "12|Adaeze\n") << r.out;
    }
}

// Failures are SQLite errors naming the file and what is wrong; the table takes no writes.
TEST(ModuleErrors, NameTheFileAndRefuseWrites) {
    TempDir dir;
    writeDatabase(dir / "c.fcdb", fcw::ContactList(false));
    writeBytes(dir / "notes.txt",
               {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 'x', 'y', 'z', '1', '2', '3'});
    writeBytes(dir / "empty.fcdb", {});
    struct Case {
        std::string sql, error;
    } cases[] = {
        {"CREATE VIRTUAL TABLE t USING fcdb('notes.txt')", "notes.txt: not a First Choice database"},
        {"CREATE VIRTUAL TABLE t USING fcdb('empty.fcdb')", "empty.fcdb: empty file"},
        {"CREATE VIRTUAL TABLE t USING fcdb('gone.fcdb')", "gone.fcdb: No such file or directory"},
        {"CREATE VIRTUAL TABLE t USING fcdb()", "fcdb needs the database file: CREATE VIRTUAL TABLE t USING "
                                                "fcdb('file.fcdb')"},
        {"CREATE VIRTUAL TABLE t USING fcdb('c.fcdb', 'encoding=klingon')", "unknown encoding 'klingon'"},
        {"CREATE VIRTUAL TABLE t USING fcdb('c.fcdb', 'mode=rw')",
         "unknown argument 'mode=rw' of fcdb (give 'encoding=NAME', 'filter=PATH', 'layout=long', "
         "'line_breaks=keep', 'recover', 'types=infer' or 'year_pivot=YYYY')"},
        {"CREATE VIRTUAL TABLE t USING fcdb('c.fcdb', 'filter=/nowhere/lib.so')",
         "/nowhere/lib.so: filter library not found"},
        {"CREATE VIRTUAL TABLE t USING fcdb('c.fcdb'); INSERT INTO t(City) VALUES ('x')",
         "table t may not be modified"},
        {"CREATE VIRTUAL TABLE t USING fcdb('c.fcdb'); UPDATE t SET City = 'x'", "table t may not be modified"},
        {"CREATE VIRTUAL TABLE t USING fcdb('c.fcdb'); DELETE FROM t", "table t may not be modified"},
    };
    for (const auto &c : cases) {
        const auto r = shell(dir.path(), {":memory:", ".load " + kModule, c.sql});
        EXPECT_EQ(r.exitCode, 1) << c.sql;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.sql << ": " << r.err;
    }
    // A file that changes under a table is read as it is now: a connection that declared other
    // fields refuses it, the next connection declares the new ones.
    writeDatabase(dir / "other.fcdb", fcw::ManyRecords(false, 5, 3));
    auto r = shell(dir.path(), {"t.sqlite", ".load " + kModule, "CREATE VIRTUAL TABLE t USING fcdb('c.fcdb')",
                                "SELECT count(*) FROM t", ".shell cp other.fcdb c.fcdb", "SELECT count(*) FROM t"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "12\n");
    EXPECT_NE(r.err.find("c.fcdb: now has 3 fields, but the table was created with 12: drop the table and create it "
                         "again"),
              std::string::npos)
        << r.err;
    r = shell(dir.path(), {"t.sqlite", ".load " + kModule, "SELECT count(*), max(\"Field 3\") FROM t"});
    EXPECT_EQ(r.out, "5|" + manyValue(5, 3) + "\n") << r.err;
}

// A file wider than SQLite's 2000 columns is refused with the limit and the remedy; with
// 'layout=long' it is one row per value, as `fcdb export -f sqlite --layout long` stores it.
TEST(ModuleLayouts, AWideFileIsRefusedWithTheRemedyAndTheLongLayoutGivesWhatTheExportStores) {
    TempDir dir;
    writeDatabase(dir / "wide.fcdb", fcw::ManyRecords(true, 3, 2001));
    auto r = shell(dir.path(), {":memory:", ".load " + kModule, "CREATE VIRTUAL TABLE w USING fcdb('wide.fcdb')"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("wide.fcdb: has 2001 fields, and an SQLite table holds at most 2000 columns: add the "
                         "argument 'layout=long' for one row per value (record, field, name, value), as in USING "
                         "fcdb('wide.fcdb', 'layout=long')"),
              std::string::npos)
        << r.err;
    r = run({fcdbPath(), "export", (dir / "wide.fcdb").string(), "-f", "sqlite", "--layout", "long", "--table", "ref",
             "-o", (dir / "ref.sqlite").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string columns = "record, field, name, value";
    r = shell(dir.path(), {"vt.sqlite", ".load " + kModule, "ATTACH 'ref.sqlite' AS ref",
                           "CREATE VIRTUAL TABLE w USING fcdb('wide.fcdb', 'layout=long')",
                           "SELECT count(*), max(rowid) FROM w WHERE typeof(record) = 'integer'",
                           "SELECT count(*) FROM (SELECT rowid, " + columns + " FROM w EXCEPT SELECT rowid, " +
                               columns + " FROM ref.ref)",
                           "SELECT name, value FROM w WHERE record = 2 AND field = 2001"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "6003|6003\n0\nField 2001|" + manyValue(2, 2001) + "\n");
}

// fcdb_warnings(FILE) reads the file through and gives its warnings as a JSON array, the same
// texts as fcdb's; '[]' when there are none; a file it cannot read is an SQL error naming it.
TEST(ModuleWarnings, FcdbWarningsGivesTheFilesWarningsAsJson) {
    TempDir dir;
    writeDatabase(dir / "c.fcdb", fcw::ContactList(true));
    fcw::Database shortHeader = fcw::ManyRecords(false, 5, 2);
    shortHeader.recordCount = 3;
    writeDatabase(dir / "short.fcdb", shortHeader);
    auto r = shell(dir.path(), {":memory:", ".load " + kModule, "SELECT fcdb_warnings('c.fcdb')",
                                "SELECT value FROM json_each(fcdb_warnings('short.fcdb', 'encoding=cp850'))"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "[]\nthe header counts 3 records; the chain holds 5 (--all-records reads them all)\n");
    const auto fcdb = run({fcdbPath(), "info", (dir / "short.fcdb").string()});
    EXPECT_NE(fcdb.err.find("the header counts 3 records; the chain holds 5 (--all-records reads them all)"),
              std::string::npos)
        << fcdb.err;
    r = shell(dir.path(), {":memory:", ".load " + kModule, "SELECT fcdb_warnings('gone.fcdb')"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("gone.fcdb: No such file or directory"), std::string::npos) << r.err;
}

// A record that runs through a block recovery would call damaged (a new-variant run's further
// block overwritten past its marker with 0xFF): the table still reads it, and fcdb_warnings names
// the run as fcdb does.
TEST(ModuleWarnings, NameABlockRecoveryWouldCallDamaged) {
    TempDir dir;
    fcw::Database db = fcw::ManyRecords(true, 6, 2);
    db.records[2][1] = fcw::Plain(std::string(200, 'h'));
    fcw::Written w = fcw::Write(db);
    const int further = w.recordBlocks[2][1], block = w.recordBlocks[2][0];
    const int data = 2; // a further block's data, after its marker byte and the byte after it
    std::fill(w.bytes.begin() + further * 128 + data, w.bytes.begin() + further * 128 + 128, 0xFF);
    writeBytes(dir / "ff.fcdb", w.bytes);
    auto r = shell(dir.path(), {":memory:", ".load " + kModule, "CREATE VIRTUAL TABLE t USING fcdb('ff.fcdb')",
                                "SELECT count(*) FROM t", "SELECT value FROM json_each(fcdb_warnings('ff.fcdb'))"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string place = "block " + std::to_string(block) + " (bytes " + std::to_string(block * 128) + "-" +
                              std::to_string(block * 128 + 127) + ") seems damaged";
    ASSERT_EQ(r.out.rfind("6\n", 0), 0u) << r.out;
    const std::size_t at = r.out.find("\n" + place);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string warning = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    const auto fcdb = run({fcdbPath(), "info", (dir / "ff.fcdb").string()});
    EXPECT_NE(fcdb.err.find("ff.fcdb: " + warning + "\n"), std::string::npos) << fcdb.err << r.out;
}

// 'recover' gives the rows `fcdb recover -f sqlite` stores of a damaged file, which the plain table
// refuses, and a lookup by rowid among them.
TEST(ModuleRecover, GivesWhatRecoverStores) {
    TempDir dir;
    fcw::Bytes cut = fcw::Write(fcw::ContactList(false)).bytes;
    cut.resize(cut.size() * 2 / 3);
    writeBytes(dir / "cut.fcdb", cut);
    auto r = run({fcdbPath(), "recover", (dir / "cut.fcdb").string(), "-f", "sqlite", "-o",
                  (dir / "ref.sqlite").string(), "--table", "ref"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = shell(dir.path(),
              {":memory:", ".load " + kModule, "ATTACH 'ref.sqlite' AS ref",
               "CREATE VIRTUAL TABLE t USING fcdb('cut.fcdb', 'recover')", ".mode json", "SELECT rowid, * FROM t",
               "SELECT rowid, * FROM ref.ref", "SELECT \"Last Name\" FROM t WHERE rowid = 2",
               "SELECT \"Last Name\" FROM ref.ref WHERE rowid = 2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto half = r.out.find("]\n[");
    ASSERT_NE(half, std::string::npos) << r.out;
    const auto rest = r.out.find("]\n[", half + 2);
    ASSERT_NE(rest, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(0, half + 2), r.out.substr(half + 2, rest - half));
    EXPECT_GT(half, 300u);
    const std::string lookups = r.out.substr(rest + 2);
    EXPECT_EQ(lookups.substr(0, lookups.size() / 2), lookups.substr(lookups.size() / 2)) << lookups;

    r = shell(dir.path(), {":memory:", ".load " + kModule, "CREATE VIRTUAL TABLE p USING fcdb('cut.fcdb')",
                           "SELECT count(*) FROM p"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cut.fcdb: truncated"), std::string::npos) << r.err;
}

// A database whose header counts no records gives its columns and no rows, as every fcdb command
// reads it, with 'recover' too; fcdb_warnings says why, in fcdb's words.
TEST(ModuleEmpty, ADatabaseOfNoRecordsGivesItsColumnsAndNoRows) {
    TempDir dir;
    for (bool newVariant : {true, false}) {
        SCOPED_TRACE(newVariant ? "new" : "old");
        fcw::Database db = fcw::ContactList(newVariant);
        db.records.clear();
        writeDatabase(dir / "empty.fcdb", db);
        const auto csv = run({fcdbPath(), "export", (dir / "empty.fcdb").string(), "--line-end", "lf"});
        ASSERT_EQ(csv.exitCode, 0) << csv.err;
        ASSERT_GT(csv.out.size(), 1u);
        const std::string columns = csv.out; // the header line, and no record
        const auto r =
            shell(dir.path(), {":memory:", ".load " + kModule, "CREATE VIRTUAL TABLE e USING fcdb('empty.fcdb')",
                               "CREATE VIRTUAL TABLE r USING fcdb('empty.fcdb', 'recover')", "SELECT count(*) FROM e",
                               "SELECT count(*) FROM r", "SELECT group_concat(name, ',') FROM pragma_table_info('e')",
                               "SELECT group_concat(name, ',') FROM pragma_table_info('r')",
                               "SELECT value FROM json_each(fcdb_warnings('empty.fcdb'))"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "0\n0\n" + columns + columns +
                             "the file holds no records (its header counts 0): only its fields are given\n");
    }
}

// A damaged file: the plain table's refusal names 'recover' as the way to read it, and with
// 'recover' the records lost are the first warning, as fcdb recover's summary says them.
TEST(ModuleRecover, WarnsOfLostRecordsAndNamesItsOwnWayToRecover) {
    TempDir dir;
    fcw::Written w = fcw::Write(fcw::ManyRecords(true, 6, 2));
    const int zeroed = w.recordBlocks[2][0];
    std::fill(w.bytes.begin() + zeroed * 128, w.bytes.begin() + zeroed * 128 + 128, 0);
    writeBytes(dir / "zeroed.fcdb", w.bytes);
    auto r = shell(dir.path(), {":memory:", ".load " + kModule, "CREATE VIRTUAL TABLE p USING fcdb('zeroed.fcdb')",
                                "SELECT count(*) FROM p"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the argument 'recover' gets out what is intact"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("fcdb recover"), std::string::npos) << r.err;
    r = shell(dir.path(),
              {":memory:", ".load " + kModule, "CREATE VIRTUAL TABLE t USING fcdb('zeroed.fcdb', 'recover')",
               "SELECT count(*) FROM t", "SELECT fcdb_warnings('zeroed.fcdb', 'recover')"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("5\n[\"1 record is lost; damaged: block " + std::to_string(zeroed), 0), 0u) << r.out;
}

// The code page is detected by default, as fcdb detects it, and one given wins; a doubt about the
// choice is the first of fcdb_warnings, in fcdb's words.
TEST(ModuleEncoding, DetectsByDefaultAndAGivenOneWins) {
    TempDir dir;
    const auto o = [] { return fcw::Attributed(0x9B, 0x08); }; // o with stroke in CP850, a cent sign in CP437
    const std::vector<fcw::Bytes> towns = {
        fcw::Cat({fcw::Attributed(0x9D, 0x08), fcw::Plain("sterbr"), o()}), // Østerbrø
        fcw::Cat({fcw::Plain("S"), o(), fcw::Plain("nderborg")}),
        fcw::Cat({fcw::Plain("K"), o(), fcw::Plain("benhavn")}), fcw::Cat({fcw::Plain("Tr"), o(), fcw::Plain("jborg")}),
        fcw::Cat({fcw::Plain("Fr"), o(), fcw::Plain("rup "), fcw::Attributed(0x9D, 0x08), fcw::Plain("rsted")})};
    fcw::Database db;
    db.formItems = {fcw::Name("By")};
    for (int i = 0; i < 20; ++i) db.records.push_back({towns[static_cast<std::size_t>(i) % towns.size()]});
    writeDatabase(dir / "dk.fcdb", db);
    db.records.resize(2); // two names: too little to be sure
    writeDatabase(dir / "few.fcdb", db);
    auto r = shell(dir.path(), {":memory:", ".load " + kModule, "CREATE VIRTUAL TABLE a USING fcdb('dk.fcdb')",
                                "CREATE VIRTUAL TABLE b USING fcdb('dk.fcdb', 'encoding=cp437')",
                                "SELECT By FROM a WHERE rowid = 1", "SELECT By FROM b WHERE rowid = 1",
                                "SELECT fcdb_warnings('dk.fcdb')"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "\xC3\x98sterbr\xC3\xB8\n\xC2\xA5sterbr\xC2\xA2\n[]\n");

    const std::string few = (dir / "few.fcdb").string();
    const auto fcdb = run({fcdbPath(), "export", few});
    ASSERT_EQ(fcdb.exitCode, 0) << fcdb.err;
    const std::string prefix = "fcdb: warning: " + few + ": ";
    ASSERT_EQ(fcdb.err.rfind(prefix, 0), 0u) << fcdb.err;
    const std::string doubt = fcdb.err.substr(prefix.size(), fcdb.err.find('\n') - prefix.size());
    r = shell(dir.path(), {":memory:", ".load " + kModule, "SELECT value FROM json_each(fcdb_warnings('few.fcdb'))"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, doubt + "\n");
}

// types=infer: the columns declared and the values stored as `fcdb export -f sqlite --types
// infer` has them, a column left text as it is; an unknown word is refused.
TEST(ModuleTypes, GiveWhatTheTypedExportStores) {
    TempDir dir;
    fcw::Database db;
    db.newVariant = true;
    for (const char *name : {"Count", "Amount", "Born", "Member", "Price"})
        db.formItems.push_back(fcw::Cat({fcw::Name(name), fcw::Plain(": __"), fcw::Bytes{13}}));
    db.records = {{fcw::Plain("12"), fcw::Plain("$1,234.50"), fcw::Plain("03/15/89"), fcw::Plain("Y"), fcw::Plain("1")},
                  {fcw::Plain(""), fcw::Plain("(5)"), fcw::Plain("1/2/05"), fcw::Plain("n"), fcw::Plain("n/a")},
                  {fcw::Plain("-3"), fcw::Plain(".5"), fcw::Plain(""), fcw::Plain("Yes"), fcw::Plain("2")}};
    writeDatabase(dir / "typed.fcdb", db);
    auto r = run({fcdbPath(), "export", (dir / "typed.fcdb").string(), "-o", (dir / "ref.sqlite").string(), "--table",
                  "ref", "--types", "infer", "--year-pivot", "1900"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string query = "SELECT rowid, *, typeof(Count), typeof(Amount), typeof(Born), typeof(Member) FROM ";
    r = shell(dir.path(),
              {":memory:", ".load " + kModule, "ATTACH 'ref.sqlite' AS ref",
               "CREATE VIRTUAL TABLE temp.t USING fcdb('typed.fcdb', 'types=infer', 'year_pivot=1900')", ".mode json",
               query + "t", query + "ref.ref", "SELECT group_concat(type) FROM pragma_table_info('t')",
               "SELECT group_concat(type) FROM ref.pragma_table_info('ref')"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto half = r.out.find("]\n[");
    ASSERT_NE(half, std::string::npos) << r.out;
    const std::string fromTable = r.out.substr(0, half + 2), rest = r.out.substr(half + 2);
    EXPECT_EQ(rest.substr(0, fromTable.size()), fromTable);
    EXPECT_NE(fromTable.find("\"Born\":\"1905-01-02\",\"Member\":0,\"Price\":\"n/a\""), std::string::npos) << fromTable;
    // Declared alike: both tables' types, one after the other.
    const std::string types = "\"INTEGER,REAL,DATE,BOOLEAN,TEXT\"";
    const auto first = r.out.find(types);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(types, first + 1), std::string::npos) << r.out;
    r = shell(dir.path(),
              {":memory:", ".load " + kModule, "CREATE VIRTUAL TABLE t USING fcdb('typed.fcdb', 'types=all')"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("types must be 'text' or 'infer'"), std::string::npos) << r.err;
}

// 'types=infer' types the values as 'line_breaks=' delivers them: a date wrapped after its hyphen
// is a date joined and text kept, in the declared type and in what a query gives.
TEST(ModuleTypes, TypeTheValuesWithTheirLineBreaksJoinedOrKept) {
    TempDir dir;
    fcw::Database db;
    for (const char *name : {"Note", "Count", "Wrapped"})
        db.formItems.push_back(fcw::Cat({fcw::Name(name), fcw::Plain(": __"), fcw::Bytes{13}}));
    db.records = {{fcw::Plain("line one\rline two"), fcw::Plain("12"), fcw::Plain("1989-\r03-15")},
                  {fcw::Plain("end"), fcw::Plain("-7"), fcw::Plain("1990-12-01")}};
    writeDatabase(dir / "notes.fcdb", db);
    const struct {
        const char *arg;
        const char *out;
    } cases[] = {
        {"'line_breaks=join'", "[{\"Note\":\"line one line two\",\"Count\":12,\"Wrapped\":\"1989-03-15\"},\n"
                               "{\"Note\":\"end\",\"Count\":-7,\"Wrapped\":\"1990-12-01\"}]\n"
                               "[{\"t\":\"TEXT,INTEGER,DATE\"}]\n"},
        {"'line_breaks=keep'", "[{\"Note\":\"line one\\nline two\",\"Count\":12,\"Wrapped\":\"1989-\\n03-15\"},\n"
                               "{\"Note\":\"end\",\"Count\":-7,\"Wrapped\":\"1990-12-01\"}]\n"
                               "[{\"t\":\"TEXT,INTEGER,TEXT\"}]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arg);
        const auto r = shell(
            dir.path(),
            {":memory:", ".load " + kModule,
             std::string("CREATE VIRTUAL TABLE t USING fcdb('notes.fcdb', ") + c.arg + ", 'types=infer')", ".mode json",
             "SELECT * FROM t ORDER BY rowid", "SELECT group_concat(type) AS t FROM pragma_table_info('t')"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// Every character of every value, its line breaks joined by default and kept with
// 'line_breaks=keep', as fcdb export gives them.
TEST(ModuleValues, WholeWithLineBreaksJoinedOrKept) {
    const std::vector<fcw::ValueCase> cases = fcw::ValueCases();
    for (bool newVariant : {true, false}) {
        TempDir dir;
        writeDatabase(dir / "values.fcdb", fcw::ValueCaseDatabase(newVariant));
        for (const char *arg : {"", ", 'line_breaks=join'", ", 'line_breaks=keep'"}) {
            SCOPED_TRACE(std::string(arg) + (newVariant ? " new" : " old"));
            const bool keep = std::string(arg).find("keep") != std::string::npos;
            const auto r =
                shell(dir.path(), {":memory:", ".load " + kModule,
                                   std::string("CREATE VIRTUAL TABLE t USING fcdb('values.fcdb'") + arg + ")",
                                   ".mode json", "SELECT \"Case\", \"Value\" FROM t ORDER BY rowid"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto rows = nlohmann::json::parse(r.out);
            ASSERT_EQ(rows.size(), cases.size());
            for (std::size_t i = 0; i < cases.size(); ++i) {
                EXPECT_EQ(rows[i].at("Case"), cases[i].name);
                EXPECT_EQ(rows[i].at("Value"), keep ? cases[i].kept : cases[i].joined) << cases[i].name;
            }
        }
        const auto r = shell(dir.path(), {":memory:", ".load " + kModule,
                                          "CREATE VIRTUAL TABLE t USING fcdb('values.fcdb', 'line_breaks=wrap')"});
        EXPECT_NE(r.err.find("unknown argument 'line_breaks=wrap'"), std::string::npos) << r.err;
    }
}
