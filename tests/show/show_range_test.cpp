// show_range_test.cpp: the ranges "fcdb show" prints, against a full CSV export of the same
// file read back with a CSV parser: same records in the same order, numbered from 1, each cell
// the value or its cut beginning, on both variants and on databases of 30,000 records.
#include "show_support.h"

#include "generators.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace showtest {
namespace {

// Databases shared by the range cases, written once in the constructor. dir stands before the
// paths because members are built in order of declaration and destroyed in reverse, so the
// directory exists before the constructor body writes into it and outlasts the paths.
struct Files {
    TempDir dir;
    fs::path manyNew, manyOld, codePage;
    Files() {
        manyNew = writeDatabase(dir / "many-new.fcdb", fcw::ManyRecords(true, 30000, 4));
        manyOld = writeDatabase(dir / "many-old.fcdb", fcw::ManyRecords(false, 30000, 4));
        // Texts beyond ASCII and longer than their columns.
        fcw::Database db;
        db.newVariant = true;
        // 0x81 is a small u with diaeresis in CP437 and CP850. It is given as an attributed
        // character both here and in the first record, with 0x18 inside a field name and 0x08
        // inside a value.
        db.formItems = {fcw::Cat({fcw::Name("Stadt"), fcw::Plain(": __")}),
                        fcw::Cat({fcw::Name("Gr"), fcw::Attributed(0x81, 0x18), fcw::Name("n"), fcw::Plain(": __")})};
        db.columnSpec = std::vector<fcw::Bytes>{fcw::Plain("W6"), fcw::Plain("W4")};
        db.records = {{fcw::Cat({fcw::Plain("M"), fcw::Attributed(0x81, 0x08), fcw::Plain("nchen")}), fcw::Plain("ja")},
                      {fcw::Plain("Oslo"), fcw::Cat({fcw::Plain("caf"), fcw::Attributed(0x82, 0x08)})},
                      {fcw::Plain("Z\xA3rich"), fcw::Plain("nein")}};
        codePage = writeDatabase(dir / "code-page.fcdb", db);
    }
};

// The static is built on the first call, so a run that selects none of the cases using these files
// doesn't spend time writing 60,000 records. Later calls get the same object and the same paths.
Files &files() {
    static Files f;
    return f;
}

// One run of show and the part of the file it asks for. file is a function, not a path, because
// the parameter values are built when the tests are registered: a path taken from files() there
// would write the large databases even for a run that skips them.
struct RangeCase {
    const char *name;
    std::function<fs::path()> file;
    // An empty optional leaves the option off the command line, which differs from 0: a limit of 0
    // is passed on and must give no rows.
    std::optional<int> from, limit; // as given on the command line
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in RangeCase's namespace;
// without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class ShowRange : public testing::TestWithParam<RangeCase> {};

// The export serves as the reference: csv[0] holds the field names and csv[n] is record n. The
// shown table has the record number as an extra first column, so field col of the export is column
// col + 1 of the table, in the header, the rows and the widths alike.
TEST_P(ShowRange, MatchesTheExport) {
    const RangeCase &c = GetParam();
    const std::string file = c.file().string();
    const RunResult exported = run({fcdbPath(), "export", file});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const auto csv = parseCsv(exported.out);
    // Must stop the test here: with no header line, the subtraction below would wrap round to a
    // huge unsigned count.
    ASSERT_GE(csv.size(), 1u);
    const std::size_t records = csv.size() - 1;

    std::vector<std::string> args = {fcdbPath(), "show", file};
    if (c.from) args.insert(args.end(), {"--from", std::to_string(*c.from)});
    if (c.limit) args.insert(args.end(), {"--limit", std::to_string(*c.limit)});
    const RunResult shown = run(args); // standard output is a file: no viewer
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    const ShownTable table = parseShownTable(shown.out);

    // --from counts from 1, first from 0. The cases have to give 1 or more, since 0 would become a
    // huge value in the cast.
    const std::size_t first = static_cast<std::size_t>(c.from.value_or(1) - 1);
    // The records left from first on, cut to the limit if there is one. The inner minimum keeps a
    // start past the end from wrapping below zero. For ManyNewTail first is 29989, so 30000 -
    // 29989 = 11 rows are expected.
    const std::size_t expected =
        std::min(records - std::min(records, first), c.limit ? static_cast<std::size_t>(*c.limit) : records);
    // An assertion, not an expectation, because the row loop below relies on this count to keep
    // csv[first + r + 1] inside the export.
    ASSERT_EQ(table.rows.size(), expected);
    ASSERT_EQ(table.widths.size(), csv[0].size() + 1);
    for (std::size_t col = 0; col < csv[0].size(); ++col)
        EXPECT_TRUE(showsValue(table.header[col + 1], csv[0][col], table.widths[col + 1]))
            << "header " << col << ": '" << table.header[col + 1] << "' for '" << csv[0][col] << "'";
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto &row = table.rows[r];
        // With --from 14999, first is 14998, so row 0 is compared with csv[14999] and must carry
        // the number 14999.
        const auto &values = csv[first + r + 1];
        EXPECT_EQ(std::stoul(row[0]), first + r + 1);
        for (std::size_t col = 0; col < values.size(); ++col)
            EXPECT_TRUE(showsValue(row[col + 1], values[col], table.widths[col + 1]))
                << "record " << first + r + 1 << " field " << col + 1 << ": '" << row[col + 1] << "' for '"
                << values[col] << "'";
    }
}

// The last argument turns name into part of the test's name, so names must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Files, ShowRange,
    testing::Values(RangeCase{"ContactsNewAll", [] { return exampleDatabase("contacts-new.fcdb"); }, {}, {}},
                    RangeCase{"ContactsOldAll", [] { return exampleDatabase("contacts-old.fcdb"); }, {}, {}},
                    RangeCase{"ContactsOldMiddle", [] { return exampleDatabase("contacts-old.fcdb"); }, 5, 4},
                    RangeCase{"ContactsNewLimitBeyondEnd", [] { return exampleDatabase("contacts-new.fcdb"); }, 10, 50},
                    RangeCase{"ContactsNewLimitZero", [] { return exampleDatabase("contacts-new.fcdb"); }, 3, 0},
                    RangeCase{"CodePageTexts", [] { return files().codePage; }, {}, {}},
                    RangeCase{"ManyNewAll", [] { return files().manyNew; }, {}, {}},
                    RangeCase{"ManyOldAll", [] { return files().manyOld; }, {}, {}},
                    RangeCase{"ManyNewFirstPage", [] { return files().manyNew; }, 1, 40},
                    RangeCase{"ManyOldMiddle", [] { return files().manyOld; }, 14999, 3},
                    RangeCase{"ManyNewTail", [] { return files().manyNew; }, 29990, {}}),
    [](const testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.name); });

TEST(ShowCommand, RecordsPastTheEndGiveTheHeaderAndAWarning) {
    // 13 is the first number past the end of this file of 12 records.
    const RunResult r = run({fcdbPath(), "show", exampleDatabase("contacts-old.fcdb").string(), "--from", "13"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(parseShownTable(r.out).rows.empty());
    EXPECT_NE(r.err.find("no record 13; the file has 12 records"), std::string::npos) << r.err;
}

TEST(ShowCommand, AHeaderClaimingMoreRecordsGivesEachRecordOnceAndAWarning) {
    TempDir dir;
    fcw::Database db = fcw::ManyRecords(false, 12, 2);
    db.recordCount = 20; // the old variant's chain ends after 12
    const fs::path file = writeDatabase(dir / "short.fcdb", db);
    const RunResult r = run({fcdbPath(), "show", file.string()});
    EXPECT_EQ(r.exitCode, 0);
    const ShownTable table = parseShownTable(r.out);
    ASSERT_EQ(table.rows.size(), 12u);
    // The count alone would also pass if a record were repeated in place of another; the last
    // row's text shows that the table ends with record 12. widths[1] belongs to the first field,
    // widths[0] to the record number.
    EXPECT_TRUE(showsValue(table.rows.back()[1], "r12 f1", table.widths[1])) << table.rows.back()[1];
    EXPECT_NE(r.err.find("header says 20 records, 12 delivered"), std::string::npos) << r.err;
}

// show warns of what the file holds but the table does not carry, in export's words, whatever
// range it prints: here records the chain holds past the header's count.
TEST(ShowCommand, PrintsTheFilesWarningsAsExportDoesForAnyRange) {
    TempDir dir;
    fcw::Database db = fcw::ManyRecords(false, 5, 2);
    db.recordCount = 4;
    const std::string file = writeDatabase(dir / "short.fcdb", db).string();
    const RunResult exported = run({fcdbPath(), "export", file, "-o", (dir / "out.csv").string()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // Makes sure that there is a warning at all, otherwise the comparisons below could pass with
    // two empty texts.
    EXPECT_NE(exported.err.find("the chain holds 5"), std::string::npos) << exported.err;
    // The first element spells out its type so that the list's type can be deduced; the braces
    // after it then become vectors too. With --limit 1 the table ends long before the fifth
    // record, yet the warning about it must still appear.
    for (const std::vector<std::string> &range : {std::vector<std::string>{}, {"--limit", "1"}, {"--from", "4"}}) {
        std::vector<std::string> args = {fcdbPath(), "show", file};
        args.insert(args.end(), range.begin(), range.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, exported.err) << (range.empty() ? "all" : range[0]);
    }
    // -q goes before the command and must silence the warning that the same range gave above.
    EXPECT_EQ(run({fcdbPath(), "-q", "show", file, "--limit", "1"}).err, "");
}

// show gives the columns export gives: a field without a name that no record fills is left out
// with export's warning, and --all-columns keeps it, as it does for export.
TEST(ShowCommand, LeavesOutTheColumnsExportLeavesOut) {
    TempDir dir;
    const std::string file = writeDatabase(dir / "unnamed.fcdb", fcdbtest::unnamedFieldsDatabase()).string();
    for (const std::vector<std::string> &flags : {std::vector<std::string>{}, {"--all-columns"}}) {
        SCOPED_TRACE(flags.empty() ? "default" : flags[0]);
        std::vector<std::string> exportArgs = {fcdbPath(), "export", file}, showArgs = {fcdbPath(), "show", file};
        exportArgs.insert(exportArgs.end(), flags.begin(), flags.end());
        showArgs.insert(showArgs.end(), flags.begin(), flags.end());
        const RunResult exported = run(exportArgs);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const auto csv = parseCsv(exported.out);
        // The header line and two records.
        ASSERT_EQ(csv.size(), 3u);
        // Pins the export's own column count, so that show can't agree with an export that ignores
        // the flag.
        EXPECT_EQ(csv[0].size(), flags.empty() ? 3u : 4u);
        const RunResult shown = run(showArgs);
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(shown.err, exported.err);
        const ShownTable table = parseShownTable(shown.out);
        ASSERT_EQ(table.header.size(), csv[0].size() + 1);
        ASSERT_EQ(table.rows.size(), 2u);
        for (std::size_t col = 0; col < csv[0].size(); ++col) {
            EXPECT_TRUE(showsValue(table.header[col + 1], csv[0][col], table.widths[col + 1])) << csv[0][col];
            for (std::size_t r = 0; r < 2; ++r)
                EXPECT_TRUE(showsValue(table.rows[r][col + 1], csv[r + 1][col], table.widths[col + 1]))
                    << "record " << r + 1 << " " << csv[0][col];
        }
    }
}

TEST(ShowCommand, RefusesBadInputAndBadRanges) {
    TempDir dir;
    const fs::path notes = dir / "notes.txt";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before show reads it.
    std::ofstream(notes) << std::string(600, 'x');
    const std::string example = exampleDatabase("contacts-new.fcdb").string();
    // message is a part of the expected error text, not the whole of it.
    struct Bad {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // A file that can't be read as a database gives exit code 1, a bad option value 2.
    const Bad cases[] = {
        {{"show", notes.string()}, 1, notes.string() + ": not a First Choice database"},
        {{"show", (dir / "missing.fcdb").string()}, 1, "missing.fcdb"},
        {{"show", example, "--from", "0"}, 2, "counting from 1"},
        {{"show", example, "--limit", "-1"}, 2, "--limit"},
        {{"show", example, "--encoding", "no-such-code-page"}, 2, "no-such-code-page"},
    };
    for (const Bad &b : cases) {
        std::vector<std::string> argv = {fcdbPath()};
        argv.insert(argv.end(), b.args.begin(), b.args.end());
        const RunResult r = run(argv);
        EXPECT_EQ(r.exitCode, b.exitCode) << b.args.back();
        // A refused call must leave standard output empty, with no header or partial table before
        // the error.
        EXPECT_EQ(r.out, "") << b.args.back();
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace showtest
