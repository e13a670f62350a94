// e2e_convert_recover_test.cpp: convert --recover through the installed fcdb: a damaged file's
// output is what fcdb recover writes, the summary counts it recovered with the records it lost,
// a file of which nothing can be recovered still fails, and -q leaves out recovery's lines.
#include "generators.h"
#include "support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace fcdbtest;

TEST(ConvertRecover, WritesWhatRecoverWritesAndCountsTheLostRecords) {
    TempDir in, out, ref;
    const auto whole = writeDatabase(in / "whole.fcdb", fcw::ContactList(true)).string();
    fcw::Bytes cut = fcw::Write(fcw::ContactList(false)).bytes;
    cut.resize(cut.size() * 2 / 3);
    writeBytes(in / "cut.fcdb", cut);
    writeBytes(in / "notes.txt", std::vector<uint8_t>(300, 'x'));
    const std::string damaged = (in / "cut.fcdb").string(), text = (in / "notes.txt").string();

    auto r = run({fcdbPath(), "convert", whole, damaged, text, "--to", out.path().string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("converted 1 of 3 files (12 records)"), std::string::npos) << r.err;

    r = run(
        {fcdbPath(), "recover", damaged, "-o", (ref / "cut.csv").string(), "--report", (ref / "cut.json").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string said = r.err.substr(0, r.err.find('\n'));
    const auto report = nlohmann::json::parse(readText(ref / "cut.json"));
    const int rows = static_cast<int>(report["rows"].size());
    const int lost = report["records"]["lost"].get<int>() + report["records"]["partial"].get<int>();
    ASSERT_GT(rows, 0);
    ASSERT_GT(lost, 0);

    r = run({fcdbPath(), "convert", "--recover", whole, damaged, text, "--to", out.path().string()});
    EXPECT_EQ(r.exitCode, 1) << r.err; // the text file still fails
    EXPECT_EQ(readText(out / "cut.csv"), readText(ref / "cut.csv"));
    EXPECT_NE(r.err.find(said), std::string::npos) << said << "\n" << r.err;
    EXPECT_NE(
        r.err.find("converted 2 of 3 files (" + std::to_string(12 + rows) + " records) to " + out.path().string()),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; 1 of them recovered (" + std::to_string(lost) + " records lost); 1 failed"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("fcdb: " + text + ": "), std::string::npos) << r.err;

    // Quiet, the recovery's own line goes; the failure and the summary's count stay.
    r = run({fcdbPath(), "-q", "convert", "--recover", whole, damaged, text, "--to", out.path().string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err.find(said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("fcdb: " + text + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; 1 of them recovered (" + std::to_string(lost) + " records lost)"), std::string::npos)
        << r.err;
}
