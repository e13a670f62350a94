// e2e_cli_test.cpp: the installed fcdb's command-line conventions: the format an -o file's name
// gives, and the specific answer each slip on the command line gets (and --help that cannot be
// written is a failure like any other output).
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace fcdbtest;

namespace {

bool startsWith(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

TEST(OutputNaming, TheExtensionNamesTheFormatAndAnExplicitFormatWins) {
    TempDir dir;
    const auto file = writeDatabase(dir / "c.fcdb", fcw::ContactList(true)).string();
    const auto csv = parseCsv(run({fcdbPath(), "export", file}).out);
    ASSERT_EQ(csv.size(), 13u);
    struct Case {
        std::string name;
        std::function<bool(const std::string &)> holds; // the file's bytes are of that format
    };
    const Case cases[] = {
        {"x.csv", [&](const std::string &t) { return parseCsv(t) == csv; }},
        {"X.CSV", [&](const std::string &t) { return parseCsv(t) == csv; }},
        {"x.tsv", [&](const std::string &t) { return startsWith(t, "First Name\tLast Name\t") && t.find('\r') == std::string::npos; }},
        {"x.jsonl", [&](const std::string &t) { return startsWith(t, "{") && nlohmann::json::parse(t.substr(0, t.find('\n')))["First Name"] == csv[1][0]; }},
        {"x.json", [&](const std::string &t) { return nlohmann::json::parse(t).size() == 12; }},
        {"x.sqlite", [](const std::string &t) { return startsWith(t, std::string("SQLite format 3\0", 16)); }},
        {"x.db", [](const std::string &t) { return startsWith(t, std::string("SQLite format 3\0", 16)); }},
        {"x.html", [](const std::string &t) { return t.find("<table") != std::string::npos; }},
        {"x.sql", [](const std::string &t) { return startsWith(t, "BEGIN TRANSACTION;\nCREATE TABLE \"c\""); }},
        {"x.txt", [&](const std::string &t) { return parseCsv(t) == csv; }}, // no format named: CSV
    };
    for (const auto &c : cases) {
        const auto r = run({fcdbPath(), "export", file, "-o", (dir / c.name).string()});
        EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_TRUE(c.holds(readText(dir / c.name))) << c.name;
    }
    // -f wins over the name, with a warning that they disagree; -q silences it.
    auto r = run({fcdbPath(), "export", file, "-f", "csv", "-o", (dir / "y.json").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "fcdb: warning: " + (dir / "y.json").string() + ": the name says json, but -f csv writes csv\n");
    EXPECT_EQ(parseCsv(readText(dir / "y.json")), csv);
    r = run({fcdbPath(), "-q", "export", file, "-f", "csv", "-o", (dir / "z.json").string()});
    EXPECT_EQ(r.err, "");
    r = run({fcdbPath(), "export", file, "-f", "sqlite3", "-o", (dir / "z.db").string()});
    EXPECT_EQ(r.err, "") << "sqlite3 and .db agree";
}

TEST(Usage, EachSlipGetsASpecificAnswer) {
    TempDir dir;
    const auto file = writeDatabase(dir / "c.fcdb", fcw::ContactList(true)).string();
    writeDatabase(dir / "-dash.fcdb", fcw::ContactList(true));
    struct Case {
        std::vector<std::string> args;
        std::string message; // the whole of standard error
    };
    const Case cases[] = {
        {{"bogus"}, "fcdb: unknown command 'bogus'; the commands are info, export, show, convert, trace (fcdb --help)\n"},
        {{}, "fcdb: a command is needed: info, export, show, convert, trace (fcdb --help describes them)\n"},
        {{"info", "-dash.fcdb"},
         "fcdb: unknown option -dash.fcdb (fcdb info --help lists the options); a file whose name starts with a "
         "dash is written ./-dash.fcdb, or after --\n"},
        {{"export", file, "--frobnicate"}, "fcdb: unknown option --frobnicate (fcdb export --help lists the options)\n"},
        {{"trace", "--records", "-1", file}, "fcdb: --records: a number of records, 0 or more, is needed, not -1 (--help tells more)\n"},
        {{"export", file, "--table", "", "-o", (dir / "t.sqlite").string()},
         "fcdb: --table: a table name is needed, not an empty text (--help tells more)\n"},
        {{"export", file, "--table="}, "fcdb: --table= gives the option no value; write --table VALUE\n"},
        {{"--encoding", "", "info", file}, "fcdb: --encoding: a code page name is needed, not an empty text (--help tells more)\n"},
        {{"export", file, "--line-end", "cr"}, "fcdb: --line-end: cr not in {crlf,lf} (--help tells more)\n"},
        {{"export", file, "-f", "xlsx"}, "fcdb: unknown format 'xlsx' (csv, tsv, jsonl, json, sqlite, html, sql)\n"},
    };
    for (const auto &c : cases) {
        auto args = c.args;
        args.insert(args.begin(), fcdbPath());
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_EQ(r.err, c.message);
    }
    // The dash file itself is readable the two ways the message gives.
    const auto byDot = run({"/usr/bin/env", "-C", dir.path().string(), fcdbPath(), "info", "./-dash.fcdb"});
    EXPECT_EQ(byDot.exitCode, 0) << byDot.err;
    const auto byDashes = run({fcdbPath(), "info", "--", (dir / "-dash.fcdb").string()});
    EXPECT_EQ(byDashes.exitCode, 0) << byDashes.err;
    // Nothing but the inputs was written.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"-dash.fcdb", "c.fcdb"}));

    const auto help = run({fcdbPath(), "show", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("FILE REQUIRED "), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("TEXT"), std::string::npos) << help.out;
}

TEST(Usage, OutputThatCannotBeWrittenFailsWithItsCause) {
    TempDir dir;
    const auto file = writeDatabase(dir / "c.fcdb", fcw::ContactList(true)).string();
    const std::vector<std::vector<std::string>> cases = {
        {fcdbPath(), "info", file},
        {fcdbPath(), "info", "--json", file},
        {fcdbPath(), "--help"},
        {fcdbPath(), "export", "--help"},
        {fcdbPath(), "--version"},
        {fcdbPath(), "trace", file},
    };
    for (const auto &args : cases) {
        const auto r = run(args, "/dev/null", "/dev/full");
        EXPECT_EQ(r.exitCode, 1) << args[1];
        EXPECT_EQ(r.err, "fcdb: <stdout>: No space left on device\n") << args[1];
    }
    for (const std::string program : {FCWRITE_EXAMPLES_PATH}) {
        auto r = run({program, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(startsWith(r.out, "usage: fcwrite-examples OUTPUT-DIR\n")) << r.out;
        r = run({program, "--help"}, "/dev/null", "/dev/full");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "fcwrite-examples: standard output: No space left on device\n");
        r = run({program, "--frobnicate"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(startsWith(r.err, "usage: ")) << r.err;
    }
}
