// viewer_keys.cpp: mapping curses key codes to viewer commands.
#include "show/viewer_keys.h"

#include <curses.h>

namespace fcdb::show {

namespace {

// Turns key codes into commands with a small state machine. In Keys mode a key maps straight to an
// action or starts a prompt; in the other modes keys edit typed_ until Enter makes a Jump or
// Search of it or another key drops it. This state lasts between calls of feed, so one reader has
// to get the keys in order.
constexpr int kCtrlC = 3, kCtrlG = 7, kCtrlL = 12, kEscape = 27, kDelete = 127, kBackspace = 8;

bool isEnter(int key) { return key == '\n' || key == '\r' || key == KEY_ENTER; }
bool isErase(int key) { return key == KEY_BACKSPACE || key == kDelete || key == kBackspace; }

} // namespace

std::string KeyReader::prompt() const {
    if (mode_ == Mode::Number) return ":" + typed_;
    return (backward_ ? "?" : "/") + typed_;
}

Command KeyReader::feed(int key) {
    // Tested before the modes, so a resize in the middle of typing redraws without losing the
    // prompt.
    if (key == KEY_RESIZE) return {Action::Redraw};
    if (mode_ != Mode::Keys) {
        if (mode_ == Mode::Number && key >= '0' && key <= '9') {
            // Nine digits keep the number at 999999999 or less, which std::stoul below can
            // convert; further digits are swallowed.
            if (typed_.size() < 9) typed_ += static_cast<char>(key);
            return {};
        }
        // A search text takes any character, UTF-8 bytes included, but no control character.
        if (mode_ == Mode::Text && key >= 0x20 && key <= 0xFF && key != kDelete) {
            if (typed_.size() < 200) typed_ += static_cast<char>(key);
            return {};
        }
        if (isErase(key)) {
            if (typed_.empty())
                mode_ = Mode::Keys;
            else if (mode_ == Mode::Text)
                while (!typed_.empty()) { // a whole UTF-8 character
                    // Continuation bytes have the form 10xxxxxx, so the loop stops after removing
                    // a lead or ASCII byte: C3 A9 goes in two rounds.
                    const auto c = static_cast<unsigned char>(typed_.back());
                    typed_.pop_back();
                    if ((c & 0xC0) != 0x80) break;
                }
            else
                typed_.pop_back();
            return {};
        }
        // Copied first, because the reader is reset before the command is built from them.
        const Mode mode = mode_;
        const std::string typed = typed_;
        mode_ = Mode::Keys;
        typed_.clear();
        if (key == kCtrlC) return {Action::Quit};
        if (!isEnter(key)) return {}; // Escape, Ctrl-G or anything else gives it up
        if (mode == Mode::Number) {
            if (typed.empty()) return {};
            return {Action::Jump, std::stoul(typed)};
        }
        // An empty text is sent too: the viewer then repeats its last search in that search's
        // direction, ignoring backward_.
        return {Action::Search, 0, typed, backward_};
    }
    switch (key) {
    // typed_ is already empty here, since each way out of a prompt leaves it so.
    case ':': mode_ = Mode::Number; return {};
    case '/':
    case '?':
        mode_ = Mode::Text;
        backward_ = key == '?';
        return {};
    case ' ':
    case 'f':
    case KEY_NPAGE: return {Action::NextPage};
    case 'b':
    case KEY_PPAGE: return {Action::PrevPage};
    case 'g':
    case '<': return {Action::First};
    case 'G':
    case '>': return {Action::Last};
    case '0':
    case KEY_HOME: return {Action::FirstColumn};
    case '$':
    case KEY_END: return {Action::LastColumn};
    case 'j':
    case KEY_DOWN: return {Action::LineDown};
    case 'k':
    case KEY_UP: return {Action::LineUp};
    case 'h':
    case KEY_LEFT: return {Action::Left};
    case 'l':
    case KEY_RIGHT: return {Action::Right};
    case '\n':
    case '\r':
    case KEY_ENTER: return {Action::Open};
    case kEscape:
    case KEY_BACKSPACE:
    case kDelete:
    case kBackspace: return {Action::Back};
    case 'n': return {Action::SearchNext};
    case 'N': return {Action::SearchPrev};
    case kCtrlL: return {Action::Redraw};
    case 'q':
    case 'Q':
    case kCtrlC: return {Action::Quit};
    case kCtrlG: return {};
    default:
        // The digit that opens the prompt is also the number's first; 0 is taken by FirstColumn
        // above.
        if (key >= '1' && key <= '9') {
            mode_ = Mode::Number;
            typed_ = static_cast<char>(key);
        }
        return {};
    }
}

} // namespace fcdb::show
