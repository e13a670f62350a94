// e2e_encoding_test.cpp: the code page chosen by default against one given with --encoding, on
// the same file, through the installed fcdb: export, info and info --json.
#include "support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace fcdbtest;

namespace {

// Danish names in CP850: 0x9D is a capital O with stroke there and a yen sign in CP437, 0x9B a
// small o with stroke and a cent sign.
fcw::Database danishDatabase() {
    auto text = [](std::initializer_list<int> chars) {
        fcw::Bytes b;
        for (const int c : chars) {
            if (c >= 0x80) {
                b.push_back(static_cast<uint8_t>(c));
                b.push_back(0x08);
            } else {
                b.push_back(static_cast<uint8_t>(c));
            }
        }
        return b;
    };
    fcw::Database db;
    db.formItems = {fcw::Name("By")};
    db.records = {{text({0x9D, 's', 't', 'e', 'r', 'b', 'r', 0x9B})},          // Østerbrø
                  {text({'S', 0x9B, 'n', 'd', 'e', 'r', 'b', 'o', 'r', 'g'})}, // Sønderborg
                  {text({'K', 0x9B, 'b', 'e', 'n', 'h', 'a', 'v', 'n'})},      // København
                  {text({'T', 'r', 0x9B, 'j', 'b', 'o', 'r', 'g'})},           // Trøjborg
                  {text({'H', 'o', 'l', 's', 't', 'e', 'b', 'r', 'o'})},
                  {text({'F', 'r', 0x9B, 'r', 'u', 'p', ' ', 0x9D, 'r', 's', 't', 'e', 'd'})}}; // Frørup Ørsted
    return db;
}

} // namespace

TEST(Encoding, DefaultDetectsWhatAGivenEncodingOverrides) {
    TempDir dir;
    const auto file = writeDatabase(dir / "dk.fcdb", danishDatabase()).string();
    const auto detected = run({fcdbPath(), "export", file});
    ASSERT_EQ(detected.exitCode, 0) << detected.err;
    EXPECT_EQ(detected.err, "");
    const auto t = parseCsv(detected.out);
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[1][0], "\xC3\x98sterbr\xC3\xB8");
    EXPECT_EQ(t[3][0], "K\xC3\xB8"
                       "benhavn");

    for (const std::string given : {"CP437", "cp437"}) {
        const auto r = run({fcdbPath(), "--encoding", given, "export", file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(parseCsv(r.out)[1][0], "\xC2\xA5sterbr\xC2\xA2"); // as fcdb read it before detection
    }

    const auto info = run({fcdbPath(), "info", file});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("  encoding: CP850 (detected: Danish, confidence "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("runner-up CP437"), std::string::npos) << info.out;
    const auto given = run({fcdbPath(), "--encoding", "CP865", "info", file});
    EXPECT_NE(given.out.find("  encoding: CP865 (given)"), std::string::npos) << given.out;

    const auto json = run({fcdbPath(), "info", "--json", file});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto e = nlohmann::json::parse(json.out)[0].at("encoding");
    EXPECT_EQ(e.at("name"), "CP850");
    EXPECT_EQ(e.at("detected"), true);
    EXPECT_EQ(e.at("runner_up"), "CP437");
    EXPECT_EQ(e.at("ascii_only"), false);
    EXPECT_GE(e.at("confidence").get<double>(), 0.9);
    EXPECT_TRUE(e.at("warning").is_null());
}

TEST(Encoding, AStrayCharacterKeepsTheFallbackSilently) {
    TempDir dir;
    fcw::Database db;
    db.formItems = {fcw::Name("Name")};
    db.records = {{fcw::Cat({fcw::Plain("S"), fcw::Attributed(0x9B, 0x08), fcw::Plain("ren")})}};
    const auto file = writeDatabase(dir / "one.fcdb", db).string();
    const auto r = run({fcdbPath(), "export", file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(parseCsv(r.out)[1][0], "S\xC2\xA2ren"); // too little to leave CP437: read as before
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run({fcdbPath(), "-q", "export", file}).err, "");
    EXPECT_EQ(run({fcdbPath(), "--encoding", "CP437", "export", file}).err, "");
}
