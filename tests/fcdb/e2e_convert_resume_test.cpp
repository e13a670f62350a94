// e2e_convert_resume_test.cpp: convert resumed with --keep-existing, the names inputs named alike
// get and how they are listed, and the summary that -q keeps, through the installed fcdb.
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace fcdbtest;

namespace {

std::string query(const fs::path &db, const std::string &sql) {
    const auto r = run({"/usr/bin/sqlite3", db.string(), sql});
    EXPECT_EQ(r.exitCode, 0) << sql << ": " << r.err;
    return r.out;
}

std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

} // namespace

// An interrupted run, resumed: what is there is neither read nor written again, what is missing
// is made, and the summary counts both; -q keeps that summary.
TEST(ConvertResume, KeepExistingPassesOverCompleteOutputsInAFolderAndInOneDatabase) {
    TempDir in, out;
    std::vector<std::string> inputs;
    for (const char *name : {"a", "b", "c"})
        inputs.push_back(writeDatabase(in / (std::string(name) + ".fcdb"), fcw::ManyRecords(true, 4, 2)).string());
    auto argv = [&](std::vector<std::string> extra) {
        std::vector<std::string> v = {fcdbPath(), "-q", "convert"};
        v.insert(v.end(), inputs.begin(), inputs.end());
        v.insert(v.end(), extra.begin(), extra.end());
        return v;
    };
    auto r = run(argv({"--to", out.path().string()}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("fcdb: converted 3 of 3 files (12 records) to " + out.path().string()), std::string::npos)
        << r.err;
    fs::remove(out / "b.csv");
    writeBytes(out / "a.csv", {'m', 'i', 'n', 'e'}); // stands for a complete output: left alone

    r = run(argv({"--to", out.path().string(), "--keep-existing", "-v"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("fcdb: passed over " + inputs[0] + ": its output " + (out / "a.csv").string() +
                         " is there already\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("converted 1 of 1 files (4 records)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; 2 kept (their outputs were there already)"), std::string::npos) << r.err;
    EXPECT_EQ(readText(out / "a.csv"), "mine");
    EXPECT_EQ(parseCsv(readText(out / "b.csv")).size(), 5u);
    EXPECT_EQ(out.entries(), (std::vector<std::string>{"a.csv", "b.csv", "c.csv"}));

    // Into one database: a table that is there keeps its rows; the rest are added.
    const auto db = out / "all.sqlite";
    r = run({fcdbPath(), "convert", inputs[0], "--into", db.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run(argv({"--into", db.string(), "--keep-existing"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("converted 2 of 2 files (8 records) into " + db.string() + " in "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; 1 kept"), std::string::npos) << r.err;
    EXPECT_EQ(query(db, "SELECT name FROM sqlite_master ORDER BY name"), "a\nb\nc\n");

    // Keeping and replacing a table at once is a contradiction.
    r = run(argv({"--into", db.string(), "--keep-existing", "--replace"}));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--keep-existing keeps the tables that are there, --replace replaces them"), std::string::npos)
        << r.err;
}

// Inputs named alike get "-2", "-3"...: -v names each with its output before the run, the
// summary lists the first ten and points to -v for the rest. A name taken by such a renamed
// input (odd-2.fcdb's) and names alike but for case in one database count too.
TEST(ConvertResume, InputsNamedAlikeAreListedWithTheNamesTheyGot) {
    TempDir in, out;
    std::vector<std::string> inputs;
    for (int i = 0; i < 11; ++i) {
        fs::create_directories(in / ("d" + std::to_string(i)));
        inputs.push_back(
            writeDatabase(in / ("d" + std::to_string(i)) / "odd.fcdb", fcw::ManyRecords(true, 1, 1)).string());
    }
    inputs.push_back(writeDatabase(in / "odd-2.fcdb", fcw::ManyRecords(true, 1, 1)).string());
    inputs.push_back(writeDatabase(in / "alone.fcdb", fcw::ManyRecords(true, 1, 1)).string());
    std::vector<std::string> argv = {fcdbPath(), "convert", "--to", out.path().string()};
    argv.insert(argv.end(), inputs.begin(), inputs.end());

    auto r = run(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("; 12 inputs named alike: " + inputs[0] + " -> odd.csv, " + inputs[1] + " -> odd-2.csv, " +
                         inputs[2] + " -> odd-3.csv"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(inputs[9] + " -> odd-10.csv and 2 more (--verbose names them)\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("alone"), std::string::npos) << r.err;

    argv.push_back("-v");
    r = run(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(count(r.err, "fcdb: named alike: "), 12u) << r.err;
    EXPECT_NE(r.err.find("fcdb: named alike: " + inputs[10] + " -> odd-11.csv\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fcdb: named alike: " + inputs[11] + " -> odd-2-2.csv\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; 12 inputs named alike (named above)\n"), std::string::npos) << r.err;

    const auto upper = writeDatabase(in / "ODD.fcdb", fcw::ManyRecords(true, 1, 1)).string();
    r = run({fcdbPath(), "convert", inputs[0], upper, inputs[12], "--into", (out / "one.sqlite").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("; 2 inputs named alike: " + inputs[0] + " -> table odd, " + upper + " -> table ODD-2\n"),
              std::string::npos)
        << r.err;
}
