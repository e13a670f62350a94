// e2e_formats_test.cpp: the installed fcdb exporting databases made with fcwriter, each format
// read back by an independent reader: CSV by libcsv, TSV, JSON and JSON Lines by the strict
// readers of testing/, SQLite by the sqlite3 program, HTML by headless Chromium.
#include "generators.h"
#include "output_readers.h"
#include "support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

using namespace fcdbtest;
using Table = std::vector<std::vector<std::string>>;

namespace {

// Header row first, then one row per record.
Table expectedTricky() {
    Table t{trickyColumns()};
    for (auto &r : trickyRows()) t.push_back(r);
    return t;
}

// TSV as text/tab-separated-values has it: fields split at tabs, lines at LF, nothing undone.
Table parseTsv(const std::string &text) { return fcoutput::parseDelimited(text, '\t', "\n", true); }

Table fromJsonObjects(const nlohmann::json &rows, const std::vector<std::string> &columns) {
    Table t{columns};
    for (const auto &o : rows) {
        EXPECT_EQ(o.size(), columns.size());
        std::vector<std::string> row;
        for (const auto &c : columns) row.push_back(o.at(c).get<std::string>());
        t.push_back(row);
    }
    return t;
}

Table sqliteTable(const fs::path &db, const std::string &table) {
    const auto r = run({"/usr/bin/sqlite3", "-json", db.string(), "SELECT * FROM \"" + table + "\" ORDER BY rowid"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto cols = run({"/usr/bin/sqlite3", "-json", db.string(),
                           "SELECT name, type FROM pragma_table_info('" + table + "') ORDER BY cid"});
    std::vector<std::string> columns;
    for (const auto &c : nlohmann::json::parse(cols.out)) {
        EXPECT_EQ(c.at("type"), "TEXT");
        columns.push_back(c.at("name"));
    }
    return fromJsonObjects(r.out.empty() ? nlohmann::json::array() : nlohmann::json::parse(r.out), columns);
}

// Loads the page in headless Chromium and reads the table back from the DOM it built.
Table chromiumTable(const fs::path &page, std::vector<std::string> *colWidths = nullptr) {
    const std::string dom = chromiumDom(page);
    Table t;
    const std::regex rowRe("<tr>([\\s\\S]*?)</tr>"), cellRe("<t[hd]>([\\s\\S]*?)</t[hd]>"),
        colRe("<col style=\"width:\\s*([0-9]+ch)");
    for (std::sregex_iterator row(dom.begin(), dom.end(), rowRe), end; row != end; ++row) {
        const std::string inner = (*row)[1];
        std::vector<std::string> cells;
        for (std::sregex_iterator c(inner.begin(), inner.end(), cellRe); c != end; ++c)
            cells.push_back(unescapeHtml((*c)[1]));
        t.push_back(cells);
    }
    if (colWidths)
        for (std::sregex_iterator c(dom.begin(), dom.end(), colRe), end; c != end; ++c) colWidths->push_back((*c)[1]);
    EXPECT_EQ(dom.find("<script>alert"), std::string::npos) << "a value became markup";
    return t;
}

class Formats : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
    fs::path db() { return writeDatabase(dir / "tricky.fcdb", trickyDatabase(GetParam())); }
};

} // namespace

TEST_P(Formats, CsvAndTsvParseBackToTheRecords) {
    const auto file = db().string();
    auto r = run({fcdbPath(), "export", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(parseCsv(r.out), expectedTricky());
    EXPECT_NE(r.out.find("\r\n"), std::string::npos) << "RFC 4180 line ends";

    r = run({fcdbPath(), "export", file, "-f", "tsv", "--no-header", "--bom"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.out.rfind("\xEF\xBB\xBF", 0), 0u);
    Table body = expectedTricky();
    body.erase(body.begin());
    EXPECT_EQ(parseTsv(r.out.substr(3)), body);
    EXPECT_EQ(r.out.find('"' + trickyRows()[0][0]), std::string::npos) << "TSV fields are never quoted";

    r = run({fcdbPath(), "export", file, "--line-end", "lf"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(parseCsv(r.out), expectedTricky());

    r = run({fcdbPath(), "export", file, "--delimiter", ";", "-o", (dir / "semi.csv").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(parseCsv(readText(dir / "semi.csv"), ';'), expectedTricky());
}

// TSV writes a backslash as it is (DOS paths read back unchanged in pandas and spreadsheets). A
// tab or a line break, which only a code page can bring into a value or a name (ISIRI-3342 has
// them at 0x89, 0x8A and 0x8D), becomes a space, a CR LF pair one, and the export says how many
// values and names it changed; --strict refuses them. Both variants.
TEST(Tsv, KeepsBackslashesAndWarnsOfTabsAndLineBreaksWrittenAsSpaces) {
    const auto high = [](uint8_t c) { return fcw::Attributed(c, 0x08); }; // keeps its high bit
    for (bool newVariant : {true, false}) {
        TempDir dir;
        fcw::Database db;
        db.newVariant = newVariant;
        db.formItems = {fcw::Name("Path"), fcw::Name("A\x89"
                                                     "B")};
        db.records = {{fcw::Plain("C:\\DOS\\DATA.DBF"), fcw::Plain("x")},
                      {fcw::Cat({fcw::Plain("a"), high(0x8A), fcw::Plain("b")}),
                       fcw::Cat({fcw::Plain("c"), high(0x8D), high(0x8A), fcw::Plain("d")})}};
        const auto file = writeDatabase(dir / "paths.fcdb", db).string();
        auto r = run({fcdbPath(), "export", file, "-f", "tsv"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1), "Path\tA\xC3\xAB"
                                                                               "B\nC:\\DOS\\DATA.DBF\tx\n");
        EXPECT_EQ(r.err, "");

        r = run({fcdbPath(), "--encoding", "ISIRI-3342", "export", file, "-f", "tsv", "-o", (dir / "e.tsv").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(parseTsv(readText(dir / "e.tsv")),
                  (Table{{"Path", "A B"}, {"C:\\DOS\\DATA.DBF", "x"}, {"a b", "c d"}}));
        const std::string rest = ", which TSV cannot carry; each is written with a space in its place\n";
        EXPECT_EQ(r.err, "fcdb: warning: " + file + ": 1 column name holds a tab or a line break" + rest +
                             "fcdb: warning: " + file + ": 2 values hold a tab or a line break" + rest);

        r = run({fcdbPath(), "--encoding", "ISIRI-3342", "export", file, "-f", "tsv", "--strict", "--no-header"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "fcdb: " + file + ": 2 values hold a tab or a line break" + rest);
    }
}

TEST_P(Formats, JsonAndJsonLinesParseBackToTheRecords) {
    const auto file = db().string();
    auto r = run({fcdbPath(), "export", file, "-f", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each record an object of every field, in their order, each value a string.
    EXPECT_EQ(fcoutput::parseJson(r.out, trickyColumns()), expectedTricky());

    r = run({fcdbPath(), "export", file, "-f", "jsonl"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fcoutput::parseJsonLines(r.out, trickyColumns()), expectedTricky());
}

TEST_P(Formats, SqliteHoldsOneTextTableAndRefusesToOverwriteIt) {
    const auto file = db().string();
    const auto out = dir / "out.sqlite";
    auto r = run({fcdbPath(), "export", file, "-f", "sqlite", "-o", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sqliteTable(out, "tricky"), expectedTricky());

    // A second export of the same table is refused and changes nothing; --replace replaces it;
    // another table name adds a table beside it.
    r = run({fcdbPath(), "export", file, "-f", "sqlite", "-o", out.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("already holds a table named 'tricky' (use --replace)"), std::string::npos) << r.err;
    r = run({fcdbPath(), "export", file, "-f", "sqlite", "-o", out.string(), "--replace"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = run({fcdbPath(), "export", file, "-f", "sqlite", "-o", out.string(), "--table", "t; DROP TABLE tricky"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sqliteTable(out, "tricky"), expectedTricky());
    EXPECT_EQ(sqliteTable(out, "t; DROP TABLE tricky"), expectedTricky());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.sqlite", "tricky.fcdb"}));

    r = run({fcdbPath(), "export", file, "-f", "sqlite"});
    EXPECT_EQ(r.exitCode, 2) << "sqlite to standard output is a usage error";

    // The default table name is the file's name as the file system spells it (UTF-8 here), not
    // decoded from the database's code page.
    const auto named = dir / "M\xC3\xBCller.fcdb";
    fs::copy_file(file, named);
    r = run({fcdbPath(), "export", named.string(), "-f", "sqlite", "-o", (dir / "m.sqlite").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(run({"/usr/bin/sqlite3", (dir / "m.sqlite").string(), ".tables"}).out, "M\xC3\xBCller\n");
}

TEST_P(Formats, HtmlLoadsInChromiumWithEveryTextIntact) {
    const auto file = db().string();
    const auto page = dir / "page.html";
    auto r = run({fcdbPath(), "export", file, "-f", "html", "-o", page.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> widths;
    EXPECT_EQ(chromiumTable(page, &widths), expectedTricky());
    if (GetParam()) {
        // New variant: the widths the file stores for its columns.
        EXPECT_EQ(widths, (std::vector<std::string>{"8ch", "4ch", "8ch", "12ch", "30ch", "5ch"}));
    } else {
        EXPECT_EQ(widths.size(), 6u);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, Formats, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "New" : "Old"; });

TEST(BundledExamples, BothVariantsExportTheSameContacts) {
    const fs::path data = FCDB_EXAMPLES_DIR;
    Table tables[2];
    for (int i = 0; i < 2; ++i) {
        const auto file = (data / (i == 0 ? "contacts-new.fcdb" : "contacts-old.fcdb")).string();
        const auto r = run({fcdbPath(), "export", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        tables[i] = parseCsv(r.out);
        ASSERT_EQ(tables[i].size(), 13u) << file;
        EXPECT_EQ(tables[i][0][1], "Last Name");
        EXPECT_EQ(tables[i][1][11], "data-base, wholesale"); // a word joined across a line end
        EXPECT_EQ(tables[i][1][9], "Met at the spring trade fair. Prefers email to phone calls. Follow up in May.");
        EXPECT_EQ(tables[i][5][2], "Brightwater & Daughters");
        EXPECT_GT(tables[i][1][10].size(), 300u);
        EXPECT_EQ(tables[i][11][2], ""); // an empty value stays an empty cell
    }
    EXPECT_EQ(tables[0], tables[1]);
}

TEST(LargeDatabases, ThirtyThousandRecordsInEveryFormat) {
    for (bool newVariant : {true, false}) {
        TempDir dir;
        const auto file = writeDatabase(dir / "big.fcdb", fcw::ManyRecords(newVariant, 30000, 3)).string();
        auto r = run({fcdbPath(), "export", file, "-o", (dir / "big.csv").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Table csv = parseCsv(readText(dir / "big.csv"));
        ASSERT_EQ(csv.size(), 30001u);
        for (int i : {1, 12345, 30000})
            EXPECT_EQ(csv[i], (std::vector<std::string>{manyValue(i, 1), manyValue(i, 2), manyValue(i, 3)}));

        r = run({fcdbPath(), "export", file, "-f", "sqlite", "-o", (dir / "big.sqlite").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto q = run({"/usr/bin/sqlite3", (dir / "big.sqlite").string(),
                            "SELECT count(*), max(rowid), \"Field 2\" FROM big WHERE rowid = 30000"});
        EXPECT_EQ(q.out, "1|30000|" + manyValue(30000, 2) + "\n");

        r = run({fcdbPath(), "export", file, "-f", "jsonl"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 30000);

        r = run({fcdbPath(), "info", "--json", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto info = nlohmann::json::parse(r.out).at(0);
        EXPECT_EQ(info.at("records"), 30000);
        EXPECT_EQ(info.at("header_records"), 30000);

        r = run({fcdbPath(), "trace", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        size_t breaks = 0;
        for (size_t at = 0; (at = r.out.find("SO 5 break kind 5 (record)", at)) != std::string::npos; ++at) ++breaks;
        EXPECT_EQ(breaks, 30000u);

        r = run({fcdbPath(), "convert", file, "--to", (dir / "html").string(), "-f", "html"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string page = readText(dir / "html" / "big.html");
        size_t rows = 0;
        for (size_t at = 0; (at = page.find("<tr>", at)) != std::string::npos; ++at) ++rows;
        EXPECT_EQ(rows, 30001u); // the header row and every record
    }
}

TEST(OneField, EmptyValuesFirstMiddleAndLastReadBackInEveryFormat) {
    // A record whose only value is empty must stay a record: in CSV an empty line would be
    // skipped by most readers, so it is "". TSV has no quoting: there the record is the empty
    // line, which a TSV reader (one line a record) keeps.
    for (bool newVariant : {true, false}) {
        TempDir dir;
        fcw::Database db;
        db.newVariant = newVariant;
        db.formItems = {fcw::Cat({fcw::Name("Note"), fcw::Plain(":___")})};
        // The old variant counts its fields from the first record, so its first value is not empty.
        std::vector<std::string> values = {"", "x", "", "", "y", ""};
        if (!newVariant) values.front() = "w";
        Table expected{{"Note"}};
        for (const auto &v : values) {
            db.records.push_back({fcw::Plain(v)});
            expected.push_back({v});
        }
        const auto file = writeDatabase(dir / "notes.fcdb", db).string();
        const std::string variant = newVariant ? "new" : "old";
        for (const char *format : {"csv", "tsv"}) {
            const auto out = dir / (std::string("notes.") + format);
            const auto r = run({fcdbPath(), "export", file, "-f", format, "-o", out.string()});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            const bool tsv = format[0] == 't';
            EXPECT_EQ(tsv ? parseTsv(readText(out)) : parseCsv(readText(out)), expected) << format << " " << variant;
            // Python's csv.DictReader skips empty lines: every CSV record must still come back.
            // TSV read as TSV: a record a line.
            const auto py = run({"/usr/bin/python3", "-c",
                                 "import csv, sys, json\n"
                                 "if sys.argv[2] == 'tsv':\n"
                                 "    notes = open(sys.argv[1], newline='').read().split('\\n')[1:-1]\n"
                                 "else:\n"
                                 "    notes = [r['Note'] for r in csv.DictReader(open(sys.argv[1], newline=''))]\n"
                                 "print(json.dumps(notes))\n",
                                 out.string(), format});
            ASSERT_EQ(py.exitCode, 0) << py.err;
            EXPECT_EQ(nlohmann::json::parse(py.out).get<std::vector<std::string>>(), values) << format;
        }
        auto r = run({fcdbPath(), "export", file, "-f", "json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(fcoutput::parseJson(r.out, {"Note"}), expected) << variant;
        r = run({fcdbPath(), "export", file, "-f", "jsonl"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        nlohmann::json lines = nlohmann::json::array();
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
        EXPECT_EQ(fromJsonObjects(lines, {"Note"}), expected) << variant;
        r = run({fcdbPath(), "export", file, "-f", "sqlite", "-o", (dir / "notes.sqlite").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(sqliteTable(dir / "notes.sqlite", "notes"), expected) << variant;
        r = run({fcdbPath(), "export", file, "-f", "sql", "-o", (dir / "notes.sql").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = run({"/usr/bin/sqlite3", (dir / "script.sqlite").string()}, (dir / "notes.sql").string());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(sqliteTable(dir / "script.sqlite", "notes"), expected) << variant;
        r = run({fcdbPath(), "export", file, "-f", "html", "-o", (dir / "notes.html").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(chromiumTable(dir / "notes.html"), expected) << variant;
    }
}
