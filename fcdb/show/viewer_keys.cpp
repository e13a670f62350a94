// viewer_keys.cpp: mapping curses key codes to viewer commands.
#include "show/viewer_keys.h"

#include <curses.h>

namespace fcdb::show {

namespace {

constexpr int kCtrlC = 3, kCtrlG = 7, kCtrlL = 12, kEscape = 27, kDelete = 127, kBackspace = 8;

bool isEnter(int key) { return key == '\n' || key == '\r' || key == KEY_ENTER; }

} // namespace

Command KeyReader::feed(int key) {
    if (key == KEY_RESIZE) return {Action::Redraw};
    if (prompting_) {
        if (key >= '0' && key <= '9') {
            if (digits_.size() < 9) digits_ += static_cast<char>(key);
            return {};
        }
        if (key == KEY_BACKSPACE || key == kDelete || key == kBackspace) {
            if (digits_.empty())
                prompting_ = false;
            else
                digits_.pop_back();
            return {};
        }
        const bool enter = isEnter(key);
        const std::string typed = digits_;
        prompting_ = false;
        digits_.clear();
        if (enter && !typed.empty()) return {Action::Jump, std::stoul(typed)};
        if (key == kCtrlC) return {Action::Quit};
        return {}; // Escape, Ctrl-G or anything else gives up the number
    }
    switch (key) {
    case ':':
        prompting_ = true;
        return {};
    case ' ': case 'f': case KEY_NPAGE: return {Action::NextPage};
    case 'b': case KEY_PPAGE: return {Action::PrevPage};
    case 'g': case '<': case KEY_HOME: return {Action::First};
    case 'G': case '>': case KEY_END: return {Action::Last};
    case 'j': case KEY_DOWN: case '\n': case '\r': case KEY_ENTER: return {Action::LineDown};
    case 'k': case KEY_UP: return {Action::LineUp};
    case 'h': case KEY_LEFT: return {Action::Left};
    case 'l': case KEY_RIGHT: return {Action::Right};
    case kCtrlL: return {Action::Redraw};
    case 'q': case 'Q': case kCtrlC: return {Action::Quit};
    case kEscape: case kCtrlG: return {};
    default:
        if (key >= '0' && key <= '9') {
            prompting_ = true;
            digits_ = static_cast<char>(key);
        }
        return {};
    }
}

} // namespace fcdb::show
