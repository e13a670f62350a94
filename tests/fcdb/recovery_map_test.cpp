// recovery_map_test.cpp: the recovery report's block map page, loaded in headless Chromium and
// read back from the DOM it built: one cell per block with its kind and its bytes on hover,
// the report's facts beside it, and no text of the report turned into markup.
#include "recover/report_html.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace fcdbtest;
using nlohmann::json;

namespace {

// The range from first to last is inclusive, so one block has the same number twice. Extra keys
// come in through more, which is taken by value, and first, last and kind overwrite any equal key
// in it.
json entry(int first, int last, const char *kind, json more = json::object()) {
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

// The map runs cover blocks 0 to 19 without a gap, 128 bytes each. Block 12 therefore spans bytes
// 12*128 = 1536 to 13*128-1 = 1663, the numbers given under "damaged". The kind "mystery" stands
// for one the page does not know.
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
            {"rows", json::array({{{"status", "intact"}, {"block", 10}},
                                  {{"status", "found"}, {"block", 13}},
                                  {{"status", "partial"}, {"block", 14}, {"missing", {1}}}})}};
}

TEST(RecoveryMap, ChromiumDrawsEveryBlockWithItsKindBytesAndFacts) {
    TempDir dir;
    const fs::path page = dir / "map.html";
    {
        // The inner scope closes the stream, so the whole page is on disk before Chromium opens
        // it.
        std::ofstream out(page, std::ios::binary);
        out << fcdb::renderRecoveryMap(damagedReport());
    }
    const std::string dom = chromiumDom(page);
    // chromiumDom returns an empty string when it finds no browser, and the checks below would
    // then only add noise.
    ASSERT_FALSE(dom.empty());

    std::vector<std::string> classes, titles;
    // Quotes inside an attribute are serialised as &quot;, so [^"]* takes the whole value even
    // when the title holds quoted text.
    const std::regex cellRe("<i class=\"([^\"]*)\" title=\"([^\"]*)\"></i>");
    for (std::sregex_iterator c(dom.begin(), dom.end(), cellRe), end; c != end; ++c) {
        classes.push_back((*c)[1]);
        titles.push_back(unescapeHtml((*c)[2]));
    }
    // Eight header cells and the twelve listed below make 20. A run of two blocks gives two cells,
    // a record's class includes its status, and the unknown kind falls back to "other" while its
    // title keeps "mystery".
    std::vector<std::string> expected(8, "header");
    for (const char *k : {"form", "spec", "record intact", "record intact", "damaged", "record found", "record partial",
                          "record partial", "free", "lost", "lost", "other"})
        expected.push_back(k);
    EXPECT_EQ(classes, expected);
    // This must stop the test on a mismatch, because titles are indexed up to 19 below.
    ASSERT_EQ(titles.size(), 20u);
    EXPECT_EQ(titles[0], "block 0 (bytes 0-127): header, blocks 0-7 (bytes 0-1023)");
    // Block 11 starts at 11*128 = 1408. The range of the run is added only when the run has more
    // than one block, so block 12 below shows none.
    EXPECT_EQ(titles[11], "block 11 (bytes 1408-1535): record, blocks 10-11 (bytes 1280-1535), row 0, status intact");
    EXPECT_EQ(titles[12], "block 12 (bytes 1536-1663): damaged, problem " + kProblem);
    EXPECT_EQ(titles[19], "block 19 (bytes 2432-2559): mystery");

    // The facts, as text: nothing from the report became an element.
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(dom.find("<b>City"), std::string::npos);
    // Unescaping the whole page puts report text beside real tags, so facts can be searched as
    // written. The two absence checks above need the raw DOM, where escaped text still differs
    // from an element.
    const std::string text = unescapeHtml(dom);
    for (const std::string &fact :
         {"<h1>Recovery of " + kName + "</h1>", kScript, std::string("1536-1663"), std::string("20 read of 20"),
          std::string("guessed from the blocks"), std::string("Name, <b>City</b>"), std::string("records partial")})
        EXPECT_NE(text.find(fact), std::string::npos) << fact;
}

// A report of unexpected shape still gives a page, and a map entry of millions of blocks (a large
// file that is not a database) a bounded one.
TEST(RecoveryMap, OddReportsGiveABoundedPage) {
    // The shapes are null, an array, wrong types under known keys, and a map with a reversed range
    // and an entry that is no object. The reversed range 5 to 2 must draw no cell.
    for (const json &odd : {json(nullptr), json::array(), json{{"map", "x"}, {"blocks", 3}, {"damaged", {1, 2}}},
                            json{{"map", json::array({entry(5, 2, "free"), json(7)})}, {"variantGuessed", "yes"}}}) {
        std::string page;
        EXPECT_NO_THROW(page = fcdb::renderRecoveryMap(odd)) << odd.dump();
        EXPECT_NE(page.find("</html>"), std::string::npos);
        EXPECT_EQ(page.find("<i class=\"free\" title"), std::string::npos) << odd.dump();
    }
    // Blocks 0 to 10000000 inclusive are 10000001; with 65536 cells drawn, 10000001 - 65536 =
    // 9934465 remain for the note.
    const std::string page = fcdb::renderRecoveryMap({{"map", json::array({entry(0, 10000000, "free")})}});
    size_t cells = 0;
    for (size_t at = 0; (at = page.find("<i class=\"free\" title", at)) != std::string::npos; ++at) ++cells;
    EXPECT_EQ(cells, 65536u);
    EXPECT_NE(page.find("9934465 further blocks are not drawn"), std::string::npos);
}

} // namespace
