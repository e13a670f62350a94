// viewer_record_test.cpp: the viewer's record view (every field of one record, whole, scrolled),
// its search over the values, the first- and last-column keys, and a record number past the end,
// driven in a tmux window.
#include "show_support.h"

#include "generators.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace showtest {
namespace {

std::string statusLine(const std::vector<std::string> &screen) {
    for (auto it = screen.rbegin(); it != screen.rend(); ++it)
        if (!it->empty()) return *it;
    return "";
}

std::string withoutSpaces(std::string s) {
    std::erase(s, ' ');
    return s;
}

long firstRecordShown(const std::vector<std::string> &screen) {
    static const std::regex number(R"(^\s*(\d+)\s\s)");
    std::smatch m;
    return screen.size() > 1 && std::regex_search(screen[1], m, number) ? std::stol(m[1]) : -1;
}

class ViewerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!TmuxTerminal::available()) GTEST_FAIL() << "tmux is needed to drive the viewer (.ci/packages/show.txt)";
    }
    TempDir dir_;
};

TEST_F(ViewerTest, EnterShowsEveryFieldOfTheSelectedRecordWholeAndScrolls) {
    const auto file = writeDatabase(dir_ / "contacts.fcdb", fcw::ContactList(true));
    const auto table = parseCsv(run({fcdbPath(), "export", file.string()}).out);
    ASSERT_EQ(table.size(), 13u);
    const auto &names = table[0];
    std::size_t nameWidth = 0;
    for (const auto &n : names) nameWidth = std::max(nameWidth, n.size());

    TmuxTerminal t("LANG=C.UTF-8 " + fcdbPath() + " show " + file.string(), 80, 12);
    t.waitForText("records 1-10");
    t.keys({"j", "j", "Enter"});
    auto screen = t.waitForText("record 3, 12 fields");
    // Page through the view, keeping each line under its number.
    static const std::regex lines(R"(lines (\d+)-(\d+) of (\d+))");
    std::map<long, std::string> shown;
    for (std::string previous;;) {
        screen = t.waitFor([&](const std::vector<std::string> &s) {
            return std::regex_search(statusLine(s), lines) && statusLine(s) != previous;
        });
        const std::string status = statusLine(screen);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(status, m, lines)) << status;
        const long first = std::stol(m[1]), last = std::stol(m[2]), total = std::stol(m[3]);
        for (long i = first; i <= last; ++i) shown[i] = screen[static_cast<std::size_t>(i - first + 1)];
        if (last == total) break;
        previous = status;
        t.keys({"Space"});
    }
    // Each field's name, then its value; a long value goes on under it.
    std::vector<std::string> values;
    for (const auto &[number, line] : shown) {
        if (values.size() < names.size() && line.rfind(names[values.size()], 0) == 0) values.emplace_back();
        ASSERT_FALSE(values.empty()) << line;
        if (line.size() > nameWidth + 2) values.back() += line.substr(nameWidth + 2);
    }
    ASSERT_EQ(values.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(withoutSpaces(values[i]), withoutSpaces(table[3][i])) << names[i];
    EXPECT_GT(shown.size(), 10u) << "the history alone is longer than a screen";

    // g back to the top; q back to the table, the record still selected; Escape too.
    t.keys({"g"});
    t.waitForText("lines 1-10 of");
    t.keys({"q"});
    t.waitForText("records 1-10");
    t.keys({"Enter"});
    t.waitForText("record 3, 12 fields");
    t.keys({"Escape"});
    screen = t.waitForText("records 1-10");
    t.keys({"q"});
    screen = t.waitForText("EXIT=");
    EXPECT_NE(statusLine(screen).find("EXIT=0"), std::string::npos);
}

// In a narrow window values wrap at spaces, or where the room ends when no space is near: no
// line of a wrapped value starts with the space it was cut at (here the first line of Note is
// full exactly before a space), and every word comes through.
TEST_F(ViewerTest, ARecordWrappedInANarrowWindowStartsNoLineWithASpace) {
    fcw::Database db;
    db.newVariant = true;
    db.formItems = {fcw::Name("Name"), fcw::Name("Note")};
    const std::string note = std::string(24, 'a') + " then a word or two  and more words to wrap";
    db.records = {{fcw::Plain("x"), fcw::Plain(note)}};
    const auto file = writeDatabase(dir_ / "notes.fcdb", db);
    TmuxTerminal t("LANG=C.UTF-8 " + fcdbPath() + " show " + file.string(), 30, 20);
    t.waitForText("records 1-1");
    t.keys({"Enter"});
    const auto screen = t.waitForText("record 1");
    const std::size_t valueAt = 4 + 2; // the longer name, then two spaces: 24 cells for the value
    std::string values;
    int lines = 0;
    for (std::size_t i = 1; i + 1 < screen.size(); ++i) {
        const std::string &line = screen[i];
        if (line.size() <= valueAt) continue;
        ++lines;
        EXPECT_NE(line[valueAt], ' ') << "line " << i << ": '" << line << "'";
        values += line.substr(valueAt);
    }
    EXPECT_EQ(lines, 4); // Name, then Note on three lines
    EXPECT_EQ(withoutSpaces(values), withoutSpaces("x" + note));
    t.keys({"q", "q"});
    t.waitForText("EXIT=");
}

// Once the viewer gives the terminal back, the file's warnings are printed there, as export
// prints them.
TEST_F(ViewerTest, QuittingLeavesTheFilesWarningsOnTheTerminal) {
    fcw::Database db = fcw::ManyRecords(false, 6, 2);
    db.recordCount = 4;
    const auto file = writeDatabase(dir_ / "short.fcdb", db);
    TmuxTerminal t(fcdbPath() + " show " + file.string(), 200, 12);
    t.waitForText("records 1-4");
    t.keys({"q"});
    const auto screen = t.waitForText("EXIT=");
    std::string all;
    for (const auto &line : screen) all += line + "\n";
    EXPECT_NE(all.find("fcdb: warning: " + file.string() +
                       ": the header counts 4 records; the chain holds 6 (--all-records reads them all)\nEXIT=0"),
              std::string::npos)
        << all;
}

TEST_F(ViewerTest, SearchesColumnKeysAndARecordPastTheEnd) {
    const auto file = writeDatabase(dir_ / "many.fcdb", fcw::ManyRecords(true, 500, 20));
    TmuxTerminal t("LANG=C.UTF-8 " + fcdbPath() + " show " + file.string(), 100, 12);
    t.waitForText("records 1-10");
    struct Step {
        std::vector<std::string> keys;
        std::string status; // what the status line then says
        long top;           // the first record shown
    };
    const Step steps[] = {
        {{"/", "r250 f7", "Enter"}, "/r250 f7: record 250, Field 7", 250},
        {{"n"}, "/r250 f7: not found after record 250", 250},
        {{"?", "r3 f1", "Enter"}, "?r3 f1: record 3, Field 1", 3},
        {{"N"}, "/r3 f1: not found after record 3", 3},                          // N: the other way
        {{"/", "R100 F2", "Enter"}, "/R100 F2: record 100, Field 2", 100},       // letters in either case
        {{"/", "Enter"}, "/R100 F2: not found after record 100", 100},           // the last search again
        {{":", "999", "Enter"}, "no record 999; the records are 1 to 500", 100}, // and it stays
        {{"0"}, "records 100-109 of 500  (", 100},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.status);
        t.keys(step.keys);
        const auto screen = t.waitFor([&](const std::vector<std::string> &s) {
            return statusLine(s).find(step.status) != std::string::npos && firstRecordShown(s) == step.top;
        });
        EXPECT_NE(statusLine(screen).find(step.status), std::string::npos) << statusLine(screen);
        EXPECT_EQ(firstRecordShown(screen), step.top);
    }
    // $ and End show the last column whole, 0 and Home the first.
    for (const char *last : {"$", "End"}) {
        t.keys({last});
        const auto screen = t.waitForText("from column");
        EXPECT_NE(screen[0].find("Field 20"), std::string::npos) << screen[0];
        EXPECT_EQ(screen[0].find("Field 1 "), std::string::npos) << screen[0];
        EXPECT_LE(screen[0].size(), 100u);
        t.keys({"Home"});
        const auto back = t.waitFor(
            [](const std::vector<std::string> &s) { return statusLine(s).find("from column") == std::string::npos; });
        EXPECT_NE(back[0].find("Field 1 "), std::string::npos) << back[0];
    }
}

} // namespace
} // namespace showtest
