// viewer_keys_test.cpp: the viewer's keys, including typing a record number after ':' or
// straight away, correcting it, and giving it up.
#include "show/viewer_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <vector>

namespace fcdb::show {
namespace {

struct KeyCase {
    std::vector<int> keys;
    Action action; // of the last key
    std::size_t record = 0;
};

TEST(ViewerKeys, MapsKeysAndTypedNumbersToCommands) {
    const KeyCase cases[] = {
        {{' '}, Action::NextPage},       {{'f'}, Action::NextPage},      {{KEY_NPAGE}, Action::NextPage},
        {{'b'}, Action::PrevPage},       {{KEY_PPAGE}, Action::PrevPage}, {{'g'}, Action::First},
        {{KEY_HOME}, Action::First},     {{'G'}, Action::Last},          {{KEY_END}, Action::Last},
        {{'j'}, Action::LineDown},       {{KEY_DOWN}, Action::LineDown}, {{'k'}, Action::LineUp},
        {{KEY_LEFT}, Action::Left},      {{'l'}, Action::Right},         {{'q'}, Action::Quit},
        {{3}, Action::Quit},             {{KEY_RESIZE}, Action::Redraw}, {{'x'}, Action::None},
        {{':', '4', '2', '\n'}, Action::Jump, 42},
        {{'4', '2', '\r'}, Action::Jump, 42},                       // digits start the number
        {{':', '1', '9', KEY_BACKSPACE, '7', KEY_ENTER}, Action::Jump, 17},
        {{':', '5', 27}, Action::None},                             // Escape gives it up...
        {{':', '5', 27, 'q'}, Action::Quit},                        // ...and keys mean keys again
        {{':', '\n'}, Action::None},                                // nothing typed
        {{':', KEY_BACKSPACE, 'b'}, Action::PrevPage},              // erasing ':' leaves the prompt
        {{'7', 'q'}, Action::None},                                 // a letter ends the number unused
        {{':', '3', KEY_RESIZE, '\n'}, Action::Jump, 3},            // a resize keeps the number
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
}

} // namespace
} // namespace fcdb::show
