// viewer_keys_test.cpp: the viewer's keys, including typing a record number after ':' or
// straight away, or a search text after '/' or '?', correcting it, and giving it up.
#include "show/viewer_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

namespace fcdb::show {
namespace {

struct KeyCase {
    KeyCase(std::vector<int> k, Action a, std::size_t r = 0, std::string t = {}, bool b = false)
        : keys(std::move(k)), action(a), record(r), text(std::move(t)), backward(b) {}
    std::vector<int> keys;
    Action action; // of the last key
    std::size_t record = 0;
    std::string text;      // Search
    bool backward = false; // Search
};

TEST(ViewerKeys, MapsKeysAndTypedNumbersToCommands) {
    const KeyCase cases[] = {
        {{' '}, Action::NextPage},
        {{'f'}, Action::NextPage},
        {{KEY_NPAGE}, Action::NextPage},
        {{'b'}, Action::PrevPage},
        {{KEY_PPAGE}, Action::PrevPage},
        {{'g'}, Action::First},
        {{'<'}, Action::First},
        {{'G'}, Action::Last},
        {{'>'}, Action::Last},
        {{'0'}, Action::FirstColumn},
        {{KEY_HOME}, Action::FirstColumn},
        {{'$'}, Action::LastColumn},
        {{KEY_END}, Action::LastColumn},
        {{'j'}, Action::LineDown},
        {{KEY_DOWN}, Action::LineDown},
        {{'k'}, Action::LineUp},
        {{KEY_LEFT}, Action::Left},
        {{'l'}, Action::Right},
        {{'q'}, Action::Quit},
        {{'\n'}, Action::Open},
        {{KEY_ENTER}, Action::Open},
        {{27}, Action::Back},
        {{'n'}, Action::SearchNext},
        {{'N'}, Action::SearchPrev},
        {{3}, Action::Quit},
        {{KEY_RESIZE}, Action::Redraw},
        {{'x'}, Action::None},
        {{':', '4', '2', '\n'}, Action::Jump, 42},
        {{'4', '2', '\r'}, Action::Jump, 42},     // digits start the number
        {{':', '0', '5', '\n'}, Action::Jump, 5}, // after ':' a 0 is a digit
        {{':', '1', '9', KEY_BACKSPACE, '7', KEY_ENTER}, Action::Jump, 17},
        {{':', '5', 27}, Action::None},                         // Escape gives it up...
        {{':', '5', 27, 'q'}, Action::Quit},                    // ...and keys mean keys again
        {{':', '\n'}, Action::None},                            // nothing typed
        {{':', KEY_BACKSPACE, 'b'}, Action::PrevPage},          // erasing ':' leaves the prompt
        {{'7', 'q'}, Action::None},                             // a letter ends the number unused
        {{':', '3', KEY_RESIZE, '\n'}, Action::Jump, 3},        // a resize keeps the number
        {{'/', 'a', ' ', 'B', '\n'}, Action::Search, 0, "a B"}, // letters and spaces are text
        {{'?', 'q', 'x', KEY_BACKSPACE, '\n'}, Action::Search, 0, "q", true},
        {{'/', 0xC3, 0xA9, '\n'}, Action::Search, 0, "\xC3\xA9"},              // UTF-8 bytes are text
        {{'/', 'a', 0xC3, 0xA9, KEY_BACKSPACE, '\n'}, Action::Search, 0, "a"}, // erased whole
        {{'/', '\n'}, Action::Search, 0, ""},                                  // the last search again
        {{'/', 'a', 27}, Action::None},                                        // Escape gives it up
        {{'/', KEY_BACKSPACE, 'n'}, Action::SearchNext},                       // erasing '/' leaves the prompt
    };
    for (const KeyCase &c : cases) {
        KeyReader reader;
        Command last;
        for (int key : c.keys) last = reader.feed(key);
        SCOPED_TRACE(testing::PrintToString(c.keys));
        EXPECT_EQ(last.action, c.action);
        if (c.action == Action::Jump) {
            EXPECT_EQ(last.record, c.record);
        }
        if (c.action == Action::Search) {
            EXPECT_EQ(last.text, c.text);
            EXPECT_EQ(last.backward, c.backward);
        }
        EXPECT_FALSE(reader.prompting());
    }
}

TEST(ViewerKeys, ShowsTheNumberBeingTyped) {
    KeyReader reader;
    reader.feed(':');
    reader.feed('1');
    reader.feed('2');
    EXPECT_TRUE(reader.prompting());
    EXPECT_EQ(reader.prompt(), ":12");
    reader.feed('\n');
    reader.feed('?');
    reader.feed('a');
    EXPECT_EQ(reader.prompt(), "?a");
}

} // namespace
} // namespace fcdb::show
