// show_support.cpp: helpers of the show tests.
#include "show_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace showtest {

namespace {

// Turns program output into data the tests can compare, and drives a program inside a private tmux
// session. A printed table is split into lines, its rule line gives the column positions, and the
// other lines are cut there by code points; showsValue then judges a cell against its full value
// by the same count. For the terminal, keys are sent and the screen is read repeatedly until a
// condition holds, since the program draws in its own time.
std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Code points of a UTF-8 text, each as its bytes.
std::vector<std::string> codePoints(const std::string &s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        // ASCII takes one byte, and so does a byte that cannot start a sequence. For 0xC3, masking
        // with 0xE0 leaves 0xC0, so two bytes are taken.
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xE0) == 0xC0)
            n = 2;
        else if ((c & 0xF0) == 0xE0)
            n = 3;
        else if ((c & 0xF8) == 0xF0)
            n = 4;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// Takes from up to but not including to, and stops quietly at the end, so lines without trailing
// spaces can be cut too.
std::string join(const std::vector<std::string> &parts, std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t i = from; i < to && i < parts.size(); ++i) s += parts[i];
    return s;
}

} // namespace

fs::path exampleDatabase(const std::string &name) { return fs::path(FCDB_EXAMPLES_DIR) / name; }

ShownTable parseShownTable(const std::string &text) {
    const auto lines = splitLines(text);
    if (lines.size() < 2) throw std::runtime_error("no header and rule in:\n" + text);
    ShownTable t;
    const std::string &rule = lines[1];
    std::vector<std::size_t> starts;
    // For "---  ---  -----" the starts are 0, 5 and 10 and the widths 3, 3 and 5. The rule is
    // ASCII, so byte positions equal character positions.
    for (std::size_t i = 0; i < rule.size(); ++i) {
        if (rule[i] != '-') continue;
        if (i == 0 || rule[i - 1] == ' ') starts.push_back(i);
        if (i + 1 == rule.size() || rule[i + 1] == ' ') t.widths.push_back(i + 1 - starts.back());
    }
    auto cells = [&](const std::string &line) {
        const auto cps = codePoints(line);
        std::vector<std::string> out;
        for (std::size_t c = 0; c < starts.size(); ++c) {
            std::string cell = join(cps, starts[c], starts[c] + t.widths[c]);
            // Restores trimmed padding, counting code points, as bytes would pad accented text too
            // little.
            cell.append(t.widths[c] - std::min(t.widths[c], codePoints(cell).size()), ' ');
            out.push_back(cell);
        }
        return out;
    };
    t.header = cells(lines[0]);
    // Whatever follows the rule counts as a record, so the text must hold nothing but the table.
    for (std::size_t i = 2; i < lines.size(); ++i) t.rows.push_back(cells(lines[i]));
    return t;
}

bool showsValue(const std::string &cell, const std::string &value, std::size_t width) {
    auto shown = codePoints(value);
    for (auto &cp : shown)
        if (cp.size() == 1 && (static_cast<unsigned char>(cp[0]) < 0x20 || cp[0] == 0x7F)) cp = " ";
    auto cellCps = codePoints(cell);
    if (cellCps.size() != width) return false;
    // A value of exactly the width must appear whole. "abcdef" in 5 cells must instead show "abcd"
    // and the ellipsis.
    if (shown.size() <= width) {
        shown.resize(width, " ");
        return join(shown, 0, width) == cell;
    }
    return cellCps.back() == "\u2026" && join(cellCps, 0, width - 1) == join(shown, 0, width - 1);
}

// The socket's path needs dir_, which is declared first and therefore built first. The constructor
// returns while the command may still be starting, so wait for some text before sending keys.
TmuxTerminal::TmuxTerminal(const std::string &command, int columns, int lines)
    : socket_((dir_ / "tmux.sock").string()) {
    // The command's exit status stays on the screen after it ends.
    const std::string shell = command + "; echo \"EXIT=$?\"; sleep 600";
    const RunResult r =
        tmux({"new-session", "-d", "-s", "view", "-x", std::to_string(columns), "-y", std::to_string(lines), shell});
    if (r.exitCode != 0) throw std::runtime_error("tmux new-session failed: " + r.err);
}

// Ends the command and its trailing sleep while dir_, which holds the socket, still exists.
TmuxTerminal::~TmuxTerminal() { tmux({"kill-server"}); }

bool TmuxTerminal::available() { return run({"tmux", "-V"}).exitCode == 0; }

RunResult TmuxTerminal::tmux(std::vector<std::string> args) {
    // An empty configuration and a private socket keep the user's own tmux settings and sessions
    // out of the tests.
    args.insert(args.begin(), {"tmux", "-u", "-f", "/dev/null", "-S", socket_});
    return run(args);
}

void TmuxTerminal::keys(const std::vector<std::string> &keys) {
    std::vector<std::string> args = {"send-keys", "-t", "view"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
}

void TmuxTerminal::resize(int columns, int lines) {
    tmux({"resize-window", "-t", "view", "-x", std::to_string(columns), "-y", std::to_string(lines)});
}

std::vector<std::string> TmuxTerminal::screen() { return splitLines(tmux({"capture-pane", "-p", "-t", "view"}).out); }

// Does not throw when time runs out, so callers must check the returned screen.
std::vector<std::string> TmuxTerminal::waitFor(const std::function<bool(const std::vector<std::string> &)> &ready,
                                               std::chrono::milliseconds allowance) {
    const auto until = std::chrono::steady_clock::now() + allowance;
    auto s = screen();
    while (!ready(s) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s = screen();
    }
    return s;
}

// Looks at one line at a time; text wrapped across two lines is not found.
std::vector<std::string> TmuxTerminal::waitForText(const std::string &needle) {
    return waitFor([&](const std::vector<std::string> &s) {
        for (const auto &line : s)
            if (line.find(needle) != std::string::npos) return true;
        return false;
    });
}

} // namespace showtest
