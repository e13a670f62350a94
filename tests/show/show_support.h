// show_support.h: what the show tests share: temporary folders and databases, running fcdb,
// reading its CSV export back (libcsv) and cutting its table back into cells, and a tmux
// session that acts as the terminal of the interactive viewer.
#pragma once

#include "fcwriter.h"
#include "support.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace showtest {

namespace fs = std::filesystem;

// Temporary folders, databases, running a program and reading CSV back are the fcdb tests' own.
using fcdbtest::fcdbPath;
using fcdbtest::parseCsv;
using fcdbtest::readText;
using fcdbtest::run;
using fcdbtest::RunResult;
using fcdbtest::TempDir;
using fcdbtest::writeDatabase;

// The bundled example databases.
fs::path exampleDatabase(const std::string &name);

// The table "fcdb show" prints, cut back into cells along the dashes of its rule line; cells
// keep their padding. Every character is taken as one cell wide, which holds for the code-page
// texts the tests use.
struct ShownTable {
    std::vector<std::size_t> widths;            // number column first
    std::vector<std::string> header;            // number column first
    std::vector<std::vector<std::string>> rows; // number column first
};
ShownTable parseShownTable(const std::string &text);

// Whether cell (padded to width cells) is how the table shows value: the value itself when it
// fits, else its beginning and an ellipsis filling the width. Control characters show as spaces.
bool showsValue(const std::string &cell, const std::string &value, std::size_t width);

// A detached tmux server of its own, running one command in a window of the given size.
class TmuxTerminal {
public:
    TmuxTerminal(const std::string &command, int columns, int lines);
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal &) = delete;
    TmuxTerminal &operator=(const TmuxTerminal &) = delete;

    // tmux key names ("Space", "NPage", "Enter") or plain characters.
    void keys(const std::vector<std::string> &keys);
    void resize(int columns, int lines);
    std::vector<std::string> screen();
    // Polls the screen until ready(screen) holds; returns that screen, or the last one seen
    // when it never did within the allowance.
    std::vector<std::string> waitFor(const std::function<bool(const std::vector<std::string> &)> &ready,
                                     std::chrono::milliseconds allowance = std::chrono::seconds(30));
    // Screen text that contains needle anywhere.
    std::vector<std::string> waitForText(const std::string &needle);

    static bool available();

private:
    RunResult tmux(std::vector<std::string> args);
    TempDir dir_;
    std::string socket_;
};

} // namespace showtest
