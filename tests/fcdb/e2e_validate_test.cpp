// e2e_validate_test.cpp: the installed fcdb validate grading files, with each problem's
// identifier, place and the words export gives the same problem.
#include "generators.h"
#include "support.h"

#include "fcformat.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace fcdbtest;

namespace {

std::vector<uint8_t> part(const std::vector<uint8_t> &b, size_t n) { return {b.begin(), b.begin() + n}; }

struct Case {
    std::string file;
    std::vector<uint8_t> bytes;
    std::string level;
    std::string firstId; // of the first message; empty: none
};

std::vector<Case> cases() {
    const auto goodNew = fcw::Write(fcw::ManyRecords(true, 30, 3));
    const auto goodOld = fcw::Write(fcw::ManyRecords(false, 30, 3)).bytes;
    auto damaged = goodNew.bytes;
    damaged[static_cast<size_t>(goodNew.recordBlocks[3][0]) * FC_BLOCK_SIZE] = 0x7F; // a record marker lost
    auto underCounted = goodOld; // the header counts 29 records; the chain holds 30
    underCounted[FC_HEADER_RECORD_COUNT] = 29;
    underCounted[FC_HEADER_RECORD_COUNT + 1] = 0;
    return {
        {"new.fcdb", goodNew.bytes, "valid", ""},
        {"old.fcdb", goodOld, "valid", ""},
        {"notes.txt", {'D', 'e', 'a', 'r', '\n'}, "not-this-format", "not-database"},
        {"empty.fcdb", {}, "not-this-format", "empty-file"},
        {"cut-old.fcdb", part(goodOld, 1500), "not-well-formed", "part-block"},
        {"damaged.fcdb", damaged, "not-well-formed", "damaged-structure"},
        {"counted.fcdb", underCounted, "well-formed", "chain-goes-on"},
    };
}

} // namespace

TEST(Validate, EachFileGetsItsLevelAndTheMessageExportGives) {
    TempDir dir;
    std::vector<std::string> args{fcdbPath(), "validate", "--json", "-j", "3"};
    for (const Case &c : cases()) {
        writeBytes(dir / c.file, c.bytes);
        args.push_back((dir / c.file).string());
    }
    const auto r = run(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const auto all = nlohmann::json::parse(r.out);
    ASSERT_EQ(all.size(), cases().size());
    std::size_t i = 0;
    for (const Case &c : cases()) {
        const auto &v = all[i++];
        SCOPED_TRACE(c.file);
        EXPECT_EQ(v["file"], (dir / c.file).string()); // in the order given, whatever the threads
        EXPECT_EQ(v["level"], c.level);
        EXPECT_EQ(v["puid"], "fmt/1284");
        EXPECT_EQ(v["valid"], c.level == "valid");
        if (c.firstId.empty()) {
            EXPECT_TRUE(v["messages"].empty()) << v.dump();
            continue;
        }
        ASSERT_FALSE(v["messages"].empty());
        const auto &m = v["messages"][0];
        EXPECT_EQ(m["id"], c.firstId);
        EXPECT_EQ(m["severity"], "error");
        // The words are those export gives the same file, on standard error.
        const auto e = run({fcdbPath(), "export", (dir / c.file).string(), "-o", (dir / "out.csv").string()});
        EXPECT_NE(e.err.find(": " + m["text"].get<std::string>()), std::string::npos) << e.err;
    }
}

TEST(Validate, AValidFileExitsZeroAndTheReportsPlaceEachProblem) {
    TempDir dir;
    const auto goodNew = fcw::Write(fcw::ManyRecords(true, 30, 3));
    writeBytes(dir / "new.fcdb", goodNew.bytes);
    const auto ok = run({fcdbPath(), "validate", (dir / "new.fcdb").string()});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, (dir / "new.fcdb").string() + ": valid\n");

    // A new-variant file cut inside a record run: the header names a block past the end, and the
    // blocks show where the run is cut.
    writeBytes(dir / "cut.fcdb", part(goodNew.bytes, goodNew.bytes.size() - 200));
    const auto xml = run({fcdbPath(), "validate", "--xml", (dir / "cut.fcdb").string()});
    EXPECT_EQ(xml.exitCode, 1);
    EXPECT_EQ(xml.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<validation tool=\"fcdb\"", 0), 0u);
    EXPECT_NE(xml.out.find(" puid=\"fmt/1284\""), std::string::npos) << xml.out;
    EXPECT_NE(xml.out.find(" level=\"not-well-formed\""), std::string::npos) << xml.out;
    EXPECT_NE(xml.out.find("<message id=\"block-damaged\" severity=\"error\" block=\""), std::string::npos) << xml.out;
    EXPECT_NE(xml.out.find(" offset=\""), std::string::npos) << xml.out;
    EXPECT_EQ(xml.out.substr(xml.out.size() - 14), "</validation>\n");

    // A name in a DOS code page, not UTF-8, is given as U+FFFD in the XML, which declares UTF-8.
    writeBytes(dir / "caf\xe9.fcdb", goodNew.bytes);
    const auto named = run({fcdbPath(), "validate", "--xml", (dir / "caf\xe9.fcdb").string()});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_NE(named.out.find("caf\xEF\xBF\xBD.fcdb\""), std::string::npos) << named.out;

    EXPECT_EQ(run({fcdbPath(), "validate", "--json", "--xml", (dir / "new.fcdb").string()}).exitCode, 2);
    const auto missing = run({fcdbPath(), "validate", (dir / "gone.fcdb").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("gone.fcdb"), std::string::npos);
}
