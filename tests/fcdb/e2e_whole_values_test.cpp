// e2e_whole_values_test.cpp: every character of every value through each of fcdb's outputs and
// convert, with line breaks joined (the default) and kept, each output read back by a strict
// reader: the values of writer/value_cases.h, one database per variant.
#include "output_readers.h"
#include "support.h"
#include "value_cases.h"

#include <gtest/gtest.h>

using namespace fcdbtest;
using Table = fcoutput::Table;

namespace {

// The table the cases give: the header row, then Case and Value of each.
Table expectedTable(bool keep, bool tsv = false) {
    Table t{{"Case", "Value"}};
    for (const fcw::ValueCase &c : fcw::ValueCases()) {
        std::string value = keep ? c.kept : c.joined;
        // TSV cannot carry a tab or a line break: each is written as a space, with a warning.
        if (tsv)
            std::replace_if(
                value.begin(), value.end(), [](char ch) { return ch == '\t' || ch == '\n'; }, ' ');
        t.push_back({c.name, value});
    }
    return t;
}

// The kept values TSV writes with spaces.
std::size_t tsvChanged() {
    std::size_t n = 0;
    for (const fcw::ValueCase &c : fcw::ValueCases()) n += c.kept.find_first_of("\t\n") != std::string::npos;
    return n;
}

struct Output {
    const char *format;
    Table (*read)(const fs::path &out);
};

const Output kOutputs[] = {
    {"csv", [](const fs::path &p) { return fcoutput::parseDelimited(readText(p), ',', "\r\n"); }},
    {"tsv", [](const fs::path &p) { return fcoutput::parseDelimited(readText(p), '\t', "\n", true); }},
    {"jsonl",
     [](const fs::path &p) {
         return fcoutput::parseJsonLines(readText(p), {"Case", "Value"});
     }},
    {"json",
     [](const fs::path &p) {
         return fcoutput::parseJson(readText(p), {"Case", "Value"});
     }},
    {"sqlite", [](const fs::path &p) { return fcoutput::readSqlite(p, "values"); }},
    {"sql", [](const fs::path &p) { return fcoutput::runSqlScript(readText(p), "values"); }},
    {"html", [](const fs::path &p) { return fcoutput::parseHtml(readText(p)); }},
};

} // namespace

TEST(WholeValues, EveryOutputCarriesEveryCharacterWithLineBreaksJoinedOrKept) {
    for (bool newVariant : {true, false}) {
        TempDir dir;
        const std::string file = writeDatabase(dir / "values.fcdb", fcw::ValueCaseDatabase(newVariant)).string();
        for (const char *breaks : {"", "join", "keep"}) {
            const bool keep = breaks == std::string("keep");
            for (const Output &o : kOutputs) {
                SCOPED_TRACE(std::string(o.format) + " --line-breaks " + breaks + (newVariant ? " new" : " old"));
                const fs::path out = dir / (std::string("values.") + breaks + "." + o.format);
                std::vector<std::string> args = {fcdbPath(), "export", file, "-f", o.format, "-o", out.string()};
                if (*breaks) args.insert(args.end(), {"--line-breaks", breaks});
                const RunResult r = run(args);
                ASSERT_EQ(r.exitCode, 0) << r.err;
                const bool tsv = o.format == std::string("tsv");
                EXPECT_EQ(o.read(out), expectedTable(keep, tsv));
                EXPECT_EQ(r.err, tsv && keep ? "fcdb: warning: " + file + ": " + std::to_string(tsvChanged()) +
                                                   " values hold a tab or a line break, which TSV cannot carry; "
                                                   "each is written with a space in its place\n"
                                             : "");
            }
        }
        // convert reads as export does.
        const RunResult r =
            run({fcdbPath(), "-q", "convert", file, "--to", (dir / "out").string(), "--line-breaks", "keep"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(fcoutput::parseDelimited(readText(dir / "out" / "values.csv"), ',', "\r\n"), expectedTable(true));
    }
}

TEST(WholeValues, AnUnknownChoiceIsAUsageError) {
    const RunResult r = run({fcdbPath(), "export", "x.fcdb", "--line-breaks", "wrap"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--line-breaks"), std::string::npos) << r.err;
}

// A zero byte is a control character too: kept, the outputs that can carry it do, and an SQL
// script, which cannot, fails naming the file and the record, with nothing written.
TEST(WholeValues, AKeptZeroByteFailsAnSqlScriptNamingTheRecord) {
    TempDir dir;
    fcw::Database db;
    db.formItems = {fcw::Cat({fcw::Name("Note"), fcw::Plain(":___")})};
    db.records = {{fcw::Plain("x")}, {fcw::Plain(std::string("a\0b", 3))}};
    const std::string file = writeDatabase(dir / "zero.fcdb", db).string();
    RunResult r = run({fcdbPath(), "export", file, "-f", "jsonl", "--line-breaks", "keep"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fcoutput::parseJsonLines(r.out, {"Note"}), (Table{{"Note"}, {"x"}, {std::string("a\0b", 3)}}));
    const fs::path sql = dir / "zero.sql";
    r = run({fcdbPath(), "export", file, "-f", "sql", "--line-breaks", "keep", "-o", sql.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "fcdb: " + file + ": record 2: a name or value holds a zero byte, which SQL text cannot carry\n");
    EXPECT_FALSE(fs::exists(sql));
    // Joined, the zero byte is dropped as the display text drops it.
    r = run({fcdbPath(), "export", file, "-f", "sql", "-o", sql.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}
