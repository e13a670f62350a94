// viewer_keys.h: the viewer's keys, as in less: what a key press asks for, including the
// record number typed after ':' or straight away as digits, and the text typed after '/' or '?'.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace fcdb::show {

enum class Action {
    None,        // nothing to do (a key that only edits what is being typed, or an unknown key)
    NextPage,    // space, f, PgDn
    PrevPage,    // b, PgUp
    First,       // g, <: the first record
    Last,        // G, >: the last record
    LineDown,    // j, Down: the next record
    LineUp,      // k, Up
    Left,        // h, Left: one column back
    Right,       // l, Right: one column on
    FirstColumn, // 0, Home
    LastColumn,  // $, End
    Jump,        // a number, then Enter: to that record (counting from 1)
    Open,        // Enter (when nothing is typed): the record view of the selected record
    Back,        // Escape, Backspace: out of the record view
    Search,      // '/' or '?', a text, then Enter: the next (or, after '?', previous) record holding it
    SearchNext,  // n: the last search again, in its direction
    SearchPrev,  // N: the last search again, the other way
    Redraw,      // Ctrl-L, a resized window
    Quit,        // q, Q, Ctrl-C
};

struct Command {
    Command() = default;
    Command(Action a, std::size_t r = 0, std::string t = {}, bool back = false)
        : action(a), record(r), text(std::move(t)), backward(back) {}

    Action action = Action::None;
    std::size_t record = 0; // Jump: the record number typed
    std::string text;       // Search: the text typed (empty: the last search's)
    bool backward = false;  // Search: typed after '?'
};

class KeyReader {
public:
    // key: a curses key code (getch).
    Command feed(int key);
    // True while a record number or a search text is being typed; prompt() is then what the
    // status line shows.
    bool prompting() const { return mode_ != Mode::Keys; }
    std::string prompt() const;

private:
    enum class Mode { Keys, Number, Text };
    Mode mode_ = Mode::Keys;
    bool backward_ = false; // the text being typed follows '?'
    std::string typed_;
};

} // namespace fcdb::show
