// recovery_map_test.cpp: the recovery report's page, loaded in headless Chromium and read back
// from the DOM it built: the facts and the damage first, then the block map (one cell per block
// with its kind and its bytes on hover, or per run of blocks in a large file), then the rows with
// their status and blocks, in pages; and no text of the report turned into markup.
#include "report/report_html.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace fcdbtest;
using nlohmann::json;

namespace {

json entry(int64_t first, int64_t last, const char *kind, json more = json::object()) {
    more["first"] = first;
    more["last"] = last;
    more["kind"] = kind;
    return more;
}

// The name holds all five characters that matter in HTML text and attributes, so a missed escape
// changes what the test reads back.
const std::string kName = "a<b>&\"c'.fcdb";
const std::string kProblem = "marker 0x00, not <0x01> & \"more\"";
const std::string kScript = "<script>alert(1)</script>";

json damagedReport() {
    return {{"schema", "fcdb-recovery-report/1"},
            {"file", kName},
            {"size", 20 * 128},
            {"variant", "new"},
            {"variantGuessed", true},
            {"header", {{"signature", false}, {"formBlock", 8}, {"specBlock", -1}}},
            {"blocks", {{"total", 20}, {"read", 20}}},
            {"map", json::array({entry(0, 7, "header"), entry(8, 8, "form"), entry(9, 9, "spec"),
                                 entry(10, 11, "record", {{"row", 0}, {"status", "intact"}}),
                                 entry(12, 12, "damaged", {{"problem", kProblem}}),
                                 entry(13, 13, "record", {{"row", 1}, {"status", "found"}}),
                                 entry(14, 15, "record", {{"row", 2}, {"status", "partial"}}), entry(16, 16, "free"),
                                 entry(17, 18, "lost"), entry(19, 19, "mystery")})},
            {"damaged", json::array({{{"block", 12}, {"bytes", {1536, 1663}}, {"problem", kScript}}})},
            {"records", {{"intact", 1}, {"found", 1}, {"partial", 1}, {"lost", 1}}},
            {"names", "form"},
            {"fields", {"Name", "<b>City</b>"}},
            {"encoding",
             {{"name", "CP850"},
              {"detected", true},
              {"ascii_only", false},
              {"non_ascii", 40},
              {"confidence", 0.284},
              {"runner_up", "CP437"},
              {"language", "Danish"},
              {"fell_back", false},
              {"same_text", json::array()},
              {"warning", "a close call between code pages"}}},
            {"rows", json::array({{{"status", "intact"}, {"block", 10}},
                                  {{"status", "found"}, {"block", 13}},
                                  {{"status", "partial"}, {"block", 14}, {"missing", {1}}}})}};
}

TEST(RecoveryMap, ChromiumDrawsEveryBlockWithItsKindBytesAndFacts) {
    TempDir dir;
    const fs::path page = dir / "map.html";
    {
        std::ofstream out(page, std::ios::binary);
        out << fcdb::renderRecoveryMap(damagedReport());
    }
    const std::string dom = chromiumDom(page);
    ASSERT_FALSE(dom.empty());

    std::vector<std::string> classes, titles;
    const std::regex cellRe("<i class=\"([^\"]*)\" title=\"([^\"]*)\"></i>");
    for (std::sregex_iterator c(dom.begin(), dom.end(), cellRe), end; c != end; ++c) {
        classes.push_back((*c)[1]);
        titles.push_back(unescapeHtml((*c)[2]));
    }
    std::vector<std::string> expected(8, "header");
    for (const char *k : {"form", "spec", "record intact", "record intact", "damaged", "record found", "record partial",
                          "record partial", "free", "lost", "lost", "other"})
        expected.push_back(k);
    EXPECT_EQ(classes, expected);
    ASSERT_EQ(titles.size(), 20u);
    EXPECT_EQ(titles[0], "block 0 (bytes 0-127): header, blocks 0-7 (bytes 0-1023)");
    EXPECT_EQ(titles[11], "block 11 (bytes 1408-1535): record, blocks 10-11 (bytes 1280-1535), row 0, status intact");
    EXPECT_EQ(titles[12], "block 12 (bytes 1536-1663): damaged, problem " + kProblem);
    EXPECT_EQ(titles[19], "block 19 (bytes 2432-2559): mystery");

    // The facts, as text: nothing from the report became an element.
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("<b>City"), std::string::npos);
    const std::string text = unescapeHtml(dom);
    for (const std::string &fact :
         {"<h1>Recovery of " + kName + "</h1>", kScript, std::string("1536-1663"), std::string("20 read of 20"),
          std::string("guessed from the blocks"), std::string("Name, <b>City</b>"), std::string("records partial"),
          std::string("<th>code page</th><td>CP850 (detected: Danish, confidence 0.28, runner-up CP437, 40 "
                      "characters outside ASCII)</td>"),
          std::string("<th>code page doubt</th><td>a close call between code pages</td>")})
        EXPECT_NE(text.find(fact), std::string::npos) << fact;
    EXPECT_EQ(text.find("ascii_only"), std::string::npos); // the code page in words, not its keys
    // The facts and the damage come before the map, the rows after it, each with its blocks.
    EXPECT_LT(text.find("<h2>Damaged blocks</h2>"), text.find("<i class="));
    EXPECT_LT(text.find("<th>records intact</th>"), text.find("<i class="));
    EXPECT_GT(text.find("<h2>Rows</h2>"), text.rfind("<i class="));
    for (const char *row : {"<tr class=\"intact\"><td>1</td><td>intact</td><td>10-11</td><td></td></tr>",
                            "<tr class=\"found\"><td>2</td><td>found</td><td>13</td><td></td></tr>",
                            "<tr class=\"partial\"><td>3</td><td>partial</td><td>14-15</td><td>fields 1</td></tr>"})
        EXPECT_NE(text.find(row), std::string::npos) << row;
}

// A 4 MiB file, 32768 blocks: one screen of map, 16 blocks to a cell, a cell holding a damaged
// block drawn as damaged and titled with what its blocks hold; the rows in pages of 500, every
// row once with its blocks.
TEST(RecoveryMap, ALargeFilesMapIsOneScreenAndItsRowsArePaged) {
    constexpr int kBlocks = 32768, kRecords = 30000, kDamaged = 20001;
    json map = json::array({entry(0, 7, "header"), entry(8, 8, "form")});
    json rows = json::array();
    for (int b = 9; b < 9 + kRecords; ++b) {
        if (b == kDamaged) {
            map.push_back(entry(b, b, "damaged", {{"problem", "overwritten"}}));
            continue;
        }
        map.push_back(entry(b, b, "record", {{"row", static_cast<int>(rows.size())}, {"status", "intact"}}));
        rows.push_back({{"status", "intact"}, {"block", b}});
    }
    map.push_back(entry(9 + kRecords, kBlocks - 1, "free"));
    const json report = {{"file", "big.fcdb"},
                         {"size", kBlocks * 128},
                         {"map", map},
                         {"damaged", json::array({{{"block", kDamaged},
                                                   {"bytes", {kDamaged * 128, kDamaged * 128 + 127}},
                                                   {"problem", "overwritten"}}})},
                         {"rows", rows}};
    TempDir dir;
    const fs::path page = dir / "big.html";
    {
        std::ofstream out(page, std::ios::binary);
        out << fcdb::renderRecoveryMap(report);
    }
    const std::string dom = unescapeHtml(chromiumDom(page));
    std::vector<std::pair<std::string, std::string>> cells;
    const std::regex cellRe("<i class=\"([^\"]*)\" title=\"([^\"]*)\"></i>");
    for (std::sregex_iterator c(dom.begin(), dom.end(), cellRe), end; c != end; ++c)
        cells.emplace_back((*c)[1], (*c)[2]);
    ASSERT_EQ(cells.size(), 2048u);
    EXPECT_EQ(cells[0],
              (std::pair<std::string, std::string>{"record intact", "blocks 0-15 (bytes 0-2047): record intact 7, "
                                                                    "form 1, header 8"}));
    const std::size_t hit = kDamaged / 16;
    EXPECT_EQ(cells[hit].first, "damaged");
    EXPECT_EQ(cells[hit].second, "blocks 20000-20015 (bytes 2560000-2562047): damaged 1, record intact 15");
    EXPECT_EQ(cells[hit + 1].first, "record intact");
    EXPECT_EQ(cells.back(), (std::pair<std::string, std::string>{"free", "blocks 32752-32767 (bytes 4192256-4194303): "
                                                                         "free 16"}));
    EXPECT_LT(dom.find("<td>2560128-2560255</td>"), dom.find("<i class="));

    // Every row once, in pages of 500 that the links name.
    const std::regex pageRe("<section id=\"rows-([0-9]+)\">");
    int pages = 0;
    for (std::sregex_iterator p(dom.begin(), dom.end(), pageRe), end; p != end; ++p)
        EXPECT_EQ(std::stoi((*p)[1]), ++pages);
    EXPECT_EQ(pages, 60);
    EXPECT_NE(dom.find("<a href=\"#rows-60\">29501-29999</a>"), std::string::npos);
    const std::regex rowRe("<tr class=\"intact\"><td>([0-9]+)</td><td>intact</td><td>([0-9]+)</td>");
    int seen = 0;
    for (std::sregex_iterator row(dom.begin(), dom.end(), rowRe), end; row != end; ++row, ++seen) {
        const int n = std::stoi((*row)[1]), block = std::stoi((*row)[2]);
        ASSERT_EQ(n, seen + 1);
        ASSERT_EQ(block, n + 8 + (n + 8 >= kDamaged ? 1 : 0));
    }
    EXPECT_EQ(seen, kRecords - 1);
}

// A report of unexpected shape still gives a page, and a map entry of millions of blocks (a large
// file that is not a database) a bounded one.
TEST(RecoveryMap, OddReportsGiveABoundedPage) {
    for (const json &odd :
         {json(nullptr), json::array(), json{{"map", "x"}, {"blocks", 3}, {"damaged", {1, 2}}},
          json{{"map", json::array({entry(5, 2, "free"), json(7)})}, {"variantGuessed", "yes"}},
          json{{"map", json::array({entry(0, INT64_MAX, "free"), entry(INT64_MAX, INT64_MAX, "free")})},
               {"rows", json::array({1, "x"})}}}) {
        std::string page;
        EXPECT_NO_THROW(page = fcdb::renderRecoveryMap(odd)) << odd.dump();
        EXPECT_NE(page.find("</html>"), std::string::npos);
        EXPECT_EQ(page.find("<i class=\"free\" title"), std::string::npos) << odd.dump();
    }
    // Ten million blocks: 2048 cells of 4883 blocks, the last one short.
    const std::string page = fcdb::renderRecoveryMap({{"map", json::array({entry(0, 10000000, "free")})}});
    size_t cells = 0;
    for (size_t at = 0; (at = page.find("<i class=\"free\" title", at)) != std::string::npos; ++at) ++cells;
    EXPECT_EQ(cells, 2048u);
    EXPECT_NE(page.find("title=\"blocks 9995501-10000000 (bytes 1279424128-1280000127): free 4500\""),
              std::string::npos);
    // Many entries each over the whole map draw up to the work bound, then say how many are left.
    json overlapping = json::array();
    for (int i = 0; i < 100; ++i) overlapping.push_back(entry(0, 10000000, "free"));
    const std::string bounded = fcdb::renderRecoveryMap({{"map", overlapping}});
    EXPECT_NE(bounded.find("further map entries are not drawn"), std::string::npos);
}

} // namespace
