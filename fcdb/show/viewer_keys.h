// viewer_keys.h: the viewer's keys, as in less: what a key press asks for, including the
// record number typed after ':' or straight away as digits.
#pragma once

#include <cstddef>
#include <string>

namespace fcdb::show {

enum class Action {
    None,     // nothing to do (a key that only edits the number being typed, or an unknown key)
    NextPage, // space, f, PgDn
    PrevPage, // b, PgUp
    First,    // g, Home
    Last,     // G, End
    LineDown, // j, Down, Enter (when no number is typed)
    LineUp,   // k, Up
    Left,     // h, Left: one column back
    Right,    // l, Right: one column on
    Jump,     // a number, then Enter: to that record (counting from 1)
    Redraw,   // Ctrl-L, a resized window
    Quit,     // q, Q, Ctrl-C
};

struct Command {
    Action action = Action::None;
    std::size_t record = 0; // Jump: the record number typed
};

class KeyReader {
public:
    // key: a curses key code (getch).
    Command feed(int key);
    // True while a record number is being typed; prompt() is then what the status line shows.
    bool prompting() const { return prompting_; }
    std::string prompt() const { return ":" + digits_; }

private:
    bool prompting_ = false;
    std::string digits_;
};

} // namespace fcdb::show
