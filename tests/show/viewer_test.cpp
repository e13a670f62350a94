// viewer_test.cpp: the interactive viewer of "fcdb show" driven in a real terminal (a tmux
// window): paging forward and back, first and last page, jumping to a record by ":N" and by
// digits, following a resized window, and quitting with the terminal given back.
#include "show_support.h"

#include "generators.h"

#include <gtest/gtest.h>

#include <regex>

namespace showtest {
namespace {

constexpr int kRecords = 30000, kColumns = 100, kLines = 12; // 10 records a page

// The record number at the start of screen line `line` (1 is the first record line), or -1.
long recordOnLine(const std::vector<std::string> &screen, std::size_t line) {
    static const std::regex number(R"(^\s*(\d+)\s\s)");
    std::smatch m;
    if (line >= screen.size() || !std::regex_search(screen[line], m, number)) return -1;
    return std::stol(m[1]);
}

class Viewer : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!TmuxTerminal::available()) GTEST_FAIL() << "tmux is needed to drive the viewer (.ci/packages/show.txt)";
        file_ = writeDatabase(dir_ / "many.fcdb", fcw::ManyRecords(GetParam(), kRecords, 3));
    }

    // Waits for the status line to show records first-last, and checks that the screen shows
    // them: numbered lines from the first line under the header, with their own values.
    void expectPage(TmuxTerminal &t, long first, long last, const std::string &more = "") {
        const std::string status = "records " + std::to_string(first) + "-" + std::to_string(last) + more;
        const auto rows = static_cast<std::size_t>(last - first + 1);
        // The whole page drawn: the status line and the first and last record lines.
        const auto screen = t.waitFor([&](const std::vector<std::string> &s) {
            bool hasStatus = false;
            for (const auto &line : s) hasStatus = hasStatus || line.find(status) != std::string::npos;
            return hasStatus && recordOnLine(s, 1) == first && recordOnLine(s, rows) == last;
        });
        std::string shown;
        for (const auto &line : screen) shown += line + "\n";
        SCOPED_TRACE(shown);
        ASSERT_NE(shown.find(status), std::string::npos);
        for (long r = first; r <= last; ++r) {
            const auto line = static_cast<std::size_t>(r - first + 1);
            ASSERT_EQ(recordOnLine(screen, line), r);
            EXPECT_NE(screen[line].find("r" + std::to_string(r) + " f1"), std::string::npos);
            EXPECT_NE(screen[line].find("r" + std::to_string(r) + " f3"), std::string::npos);
        }
        EXPECT_EQ(recordOnLine(screen, rows + 1), -1);
    }

    TempDir dir_;
    fs::path file_;
};

TEST_P(Viewer, PagesJumpsFollowsResizingAndQuits) {
    TmuxTerminal t("LANG=C.UTF-8 " + fcdbPath() + " show " + file_.string(), kColumns, kLines);
    expectPage(t, 1, 10, " (30000 in the header)");
    EXPECT_NE(t.screen()[0].find("Field 1"), std::string::npos);

    t.keys({"Space"});
    expectPage(t, 11, 20);
    t.keys({"NPage"});
    expectPage(t, 21, 30);
    t.keys({"b"});
    expectPage(t, 11, 20);
    t.keys({"PPage"});
    expectPage(t, 1, 10);

    t.keys({":", "2", "5", "0", "0", "0", "Enter"});
    expectPage(t, 25000, 25009);
    t.keys({"b"});
    expectPage(t, 24990, 24999);
    t.keys({"G"});
    expectPage(t, 29991, 30000, " of 30000");
    t.keys({"Space"});
    expectPage(t, 29991, 30000, " of 30000  end of the records");
    t.keys({"g"});
    expectPage(t, 1, 10, " of 30000");
    t.keys({"1", "2", "3", "Enter"});
    expectPage(t, 123, 132);
    t.keys({">"});
    expectPage(t, 29991, 30000);
    t.keys({"<"});
    expectPage(t, 1, 10);
    t.keys({":", "9", "9", "9", "9", "9", "Enter"}); // says so, and stays
    expectPage(t, 1, 10, " of 30000  no record 99999; the records are 1 to 30000");

    t.resize(kColumns, 20); // 18 records a page
    t.keys({"g"});
    expectPage(t, 1, 18);
    t.keys({"f"});
    expectPage(t, 19, 36);
    t.resize(kColumns, 8);
    expectPage(t, 19, 24);

    t.keys({"q"});
    const auto screen = t.waitForText("EXIT=");
    std::string shown;
    for (const auto &line : screen) shown += line + "\n";
    EXPECT_NE(shown.find("EXIT=0"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("records 19-24"), std::string::npos) << "the viewer's screen was not cleared:\n" << shown;
}

INSTANTIATE_TEST_SUITE_P(Variants, Viewer, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "New" : "Old"; });

} // namespace
} // namespace showtest
