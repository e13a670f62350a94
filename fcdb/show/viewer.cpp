// viewer.cpp: the curses screen of the viewer. The screen is redrawn from the current page
// after every key; the page itself is only read again (through the pager's saved positions)
// when the top record or the window height changes. One record is selected (drawn reversed);
// Enter shows all of its fields, and a search moves the selection to the next record holding
// the text.
#include "show/viewer.h"

#include "core/error.h"
#include "show/cell_text.h"
#include "show/viewer_keys.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <langinfo.h>
#include <optional>
#include <unistd.h>

namespace fcdb::show {

namespace {

// Lines above and below the records: the column names, and the status line.
constexpr int kHeaderLines = 1, kStatusLines = 1;
// Records read at a time while searching.
constexpr std::size_t kSearchChunk = 256;

// The table is UTF-8; curses draws it right only in a UTF-8 locale.
void useUtf8Locale() {
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

class Screen {
public:
    Screen() {
        useUtf8Locale();
        // Keys come from the terminal even when the database arrives on standard input.
        keys_ = isatty(STDIN_FILENO) ? stdin : std::fopen("/dev/tty", "r");
        if (!keys_)
            throw FileError(FileSide::Other, FileFault::Other, "", "no terminal to read keys from; use --no-pager");
        screen_ = newterm(nullptr, stdout, keys_);
        if (!screen_) {
            if (keys_ != stdin) std::fclose(keys_);
            const char *term = std::getenv("TERM");
            throw FileError(FileSide::Other, FileFault::Other, "",
                            std::string("cannot use the terminal (TERM=") + (term ? term : "") +
                                ") for the viewer; use --no-pager");
        }
        raw(); // Ctrl-C arrives as a key, so quitting always restores the terminal
        noecho();
        keypad(stdscr, TRUE);
        set_escdelay(50);
        curs_set(0);
    }
    ~Screen() {
        endwin();
        delscreen(screen_);
        if (keys_ != stdin) std::fclose(keys_);
    }
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

private:
    SCREEN *screen_ = nullptr;
    std::FILE *keys_ = nullptr;
};

// ASCII letters compared without regard to case; other characters as they are.
std::string folded(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The first column of cells whose text holds needle (already folded), or -1.
long matchingColumn(const std::vector<std::string> &cells, const std::string &needle) {
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (folded(cells[i]).find(needle) != std::string::npos) return static_cast<long>(i);
    return -1;
}

// text cut into lines of at most `cells` cells, at a space where one is near the end of a line.
// The spaces where a line is cut are dropped, so that no line after the first starts with one.
std::vector<std::string> wrapped(const std::string &text, std::size_t cells) {
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::string line = clipToCells(rest, cells);
        std::size_t used = line.size();
        if (used == 0) { // one character wider than the room: it gets a line of its own
            used = 1;
            while (used < rest.size() && (static_cast<unsigned char>(rest[used]) & 0xC0) == 0x80) ++used;
            line = std::string(rest.substr(0, used));
        } else if (used < rest.size()) {
            const std::size_t space = line.find_last_of(' ');
            if (space != std::string::npos && space > 0 && space * 3 >= line.size() * 2) {
                used = space + 1;
                line.erase(space);
            }
        }
        if (used < rest.size()) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            while (used < rest.size() && rest[used] == ' ') ++used;
        }
        lines.push_back(line);
        rest.remove_prefix(used);
    }
    if (lines.empty()) lines.emplace_back();
    return lines;
}

class Viewer {
public:
    Viewer(RecordPager &pager, TableFormat &table, TextDecoder &decoder, const ViewerSetup &setup)
        : pager_(pager), table_(table), decoder_(decoder), setup_(setup) {}

    void run() {
        Screen screen;
        if (!moveTo(setup_.firstRecord)) {
            message_ = "no record " + std::to_string(setup_.firstRecord + 1);
            moveTo(lastPageTop());
        }
        cursor_ = top_;
        for (;;) {
            if (static_cast<std::size_t>(pageRows()) != pageHeight_) moveTo(top_);
            if (recordView_)
                drawRecord();
            else
                draw();
            const Command c = keys_.feed(getch());
            if (c.action != Action::None && c.action != Action::Redraw) message_.clear();
            if (recordView_) {
                applyInRecord(c);
                continue;
            }
            if (!apply(c)) return;
        }
    }

private:
    int pageRows() const { return LINES - kHeaderLines - kStatusLines > 1 ? LINES - kHeaderLines - kStatusLines : 1; }

    // Shows the page starting at record top; false (nothing changed) when there is no such record.
    // The selection stays on the page.
    bool moveTo(std::size_t top) {
        const auto rows = static_cast<std::size_t>(pageRows());
        auto page = pager_.read(top, rows);
        if (page.empty()) return false;
        page_.clear();
        for (const auto &record : page) page_.push_back(decodeRecord(record, decoder_));
        top_ = top;
        pageHeight_ = rows;
        cursor_ = std::clamp(cursor_, top_, top_ + page_.size() - 1);
        return true;
    }

    bool exists(std::size_t record) { return record < top_ + page_.size() || !pager_.read(record, 1).empty(); }

    // Selects record, bringing it onto the page (at the top when it was off it).
    void select(std::size_t record) {
        if (record < top_ || record >= top_ + page_.size()) moveTo(record);
        cursor_ = record;
    }

    std::size_t lastPageTop() {
        const std::size_t total = pager_.countAll();
        const auto rows = static_cast<std::size_t>(pageRows());
        return total > rows ? total - rows : 0;
    }

    // The smallest first column that still shows the last column whole.
    std::size_t lastColumnLeft() const {
        const std::size_t last = table_.columnCount() ? table_.columnCount() - 1 : 0;
        std::size_t left = last;
        while (left > 0 && table_.extent(left - 1, last) <= static_cast<std::size_t>(COLS)) --left;
        return left;
    }

    bool apply(const Command &c) {
        const auto rows = static_cast<std::size_t>(pageRows());
        switch (c.action) {
        case Action::Quit: return false;
        case Action::NextPage:
            if (moveTo(top_ + rows))
                cursor_ = top_;
            else
                message_ = "end of the records";
            break;
        case Action::PrevPage:
            moveTo(top_ > rows ? top_ - rows : 0);
            cursor_ = top_;
            break;
        case Action::First:
            moveTo(0);
            cursor_ = 0;
            break;
        case Action::Last:
            if (moveTo(lastPageTop())) cursor_ = top_ + page_.size() - 1;
            break;
        case Action::LineDown:
            if (!exists(cursor_ + 1))
                message_ = "end of the records";
            else if (cursor_ + 1 >= top_ + rows) {
                moveTo(cursor_ + 2 - rows);
                cursor_ = top_ + page_.size() - 1;
            } else
                ++cursor_;
            break;
        case Action::LineUp:
            if (cursor_ > 0) select(cursor_ - 1);
            break;
        case Action::Left:
            if (left_ > 0) --left_;
            break;
        case Action::Right:
            if (left_ + 1 < table_.columnCount()) ++left_;
            break;
        case Action::FirstColumn: left_ = 0; break;
        case Action::LastColumn: left_ = lastColumnLeft(); break;
        case Action::Jump:
            // A record that is not there is named and the view stays as it was.
            if (c.record > 0 && exists(c.record - 1)) {
                moveTo(c.record - 1);
                cursor_ = top_;
            } else {
                message_ = "no record " + std::to_string(c.record) + "; the records are 1 to " +
                           std::to_string(pager_.countAll());
            }
            break;
        case Action::Open:
            if (page_.empty()) break;             // a file without records
            recordCells_ = page_[cursor_ - top_]; // a resize may read the page again meanwhile
            recordView_ = true;
            recordTop_ = 0;
            recordWidth_ = 0;
            break;
        case Action::Search:
            if (!c.text.empty()) {
                search_ = c.text;
                searchBackward_ = c.backward;
            }
            find(searchBackward_);
            break;
        case Action::SearchNext: find(searchBackward_); break;
        case Action::SearchPrev: find(!searchBackward_); break;
        case Action::Redraw: clearok(stdscr, TRUE); break;
        case Action::Back:
        case Action::None: break;
        }
        return true;
    }

    // The search from the selected record on (or back), over every value of every record.
    void find(bool backward) {
        if (search_.empty()) {
            message_ = "no search yet: / or ? and a text";
            return;
        }
        const std::string needle = folded(search_);
        const std::string shown = (backward ? "?" : "/") + search_;
        std::optional<std::pair<std::size_t, long>> hit; // record, column
        if (!backward) {
            for (std::size_t from = cursor_ + 1; !hit;) {
                const auto chunk = pager_.read(from, kSearchChunk);
                if (chunk.empty()) break;
                for (std::size_t k = 0; k < chunk.size() && !hit; ++k)
                    if (long col = matchingColumn(decodeRecord(chunk[k], decoder_), needle); col >= 0)
                        hit = std::pair{from + k, col};
                from += chunk.size();
            }
        } else {
            for (std::size_t end = cursor_; end > 0 && !hit;) {
                const std::size_t from = end > kSearchChunk ? end - kSearchChunk : 0;
                const auto chunk = pager_.read(from, end - from);
                for (std::size_t k = chunk.size(); k-- > 0 && !hit;)
                    if (long col = matchingColumn(decodeRecord(chunk[k], decoder_), needle); col >= 0)
                        hit = std::pair{from + k, col};
                end = from;
            }
        }
        if (!hit) {
            message_ =
                shown + ": not found " + (backward ? "before" : "after") + " record " + std::to_string(cursor_ + 1);
            return;
        }
        select(hit->first);
        const auto column = static_cast<std::size_t>(hit->second);
        // The column holding the text comes into view.
        if (column < left_ || table_.extent(left_, column) > static_cast<std::size_t>(COLS)) left_ = column;
        message_ = shown + ": record " + std::to_string(hit->first + 1) + ", " + table_.title(column);
    }

    void draw() {
        erase();
        const auto width = static_cast<std::size_t>(COLS);
        const std::size_t claimed = setup_.claimedRecords > 0 ? static_cast<std::size_t>(setup_.claimedRecords) : 0;
        table_.fitNumbers(std::max({claimed, pager_.known(), top_ + pageHeight_}));
        attron(A_BOLD | A_UNDERLINE);
        mvaddstr(0, 0, clipToCells(table_.header(left_), width).c_str());
        attroff(A_BOLD | A_UNDERLINE);
        for (std::size_t i = 0; i < page_.size() && static_cast<int>(i) < pageRows(); ++i) {
            const bool selected = top_ + i == cursor_;
            std::string line = clipToCells(table_.row(top_ + i + 1, page_[i], left_), width);
            if (selected) {
                line = fitCell(line, width); // the whole line reversed, to the right edge
                attron(A_REVERSE);
            }
            mvaddstr(kHeaderLines + static_cast<int>(i), 0, line.c_str());
            if (selected) attroff(A_REVERSE);
        }
        std::string status = keys_.prompting() ? keys_.prompt() : statusText();
        attron(A_REVERSE);
        mvaddstr(LINES - 1, 0, fitCell(status, width > 1 ? width - 1 : 1).c_str());
        attroff(A_REVERSE);
        refresh();
    }

    std::string statusText() const {
        std::string s =
            setup_.title + "  records " + std::to_string(top_ + 1) + "-" + std::to_string(top_ + page_.size());
        if (auto total = pager_.total()) {
            s += " of " + std::to_string(*total);
            if (static_cast<long>(*total) != setup_.claimedRecords)
                s += " (the header says " + std::to_string(setup_.claimedRecords) + ")";
        } else
            s += " (" + std::to_string(setup_.claimedRecords) + " in the header)";
        if (left_ > 0) s += "  from column " + std::to_string(left_ + 1);
        if (!message_.empty()) return s + "  " + message_;
        return s + "  (space b g G :N / Enter q)";
    }

    // The record view: every field of the selected record, its name and its whole value, one
    // under the other, long values wrapped; scrolled by lines.
    void layOutRecord() {
        const auto width = static_cast<std::size_t>(std::max(COLS, 8));
        const auto &cells = recordCells_;
        std::size_t nameWidth = 0;
        for (std::size_t i = 0; i < table_.columnCount(); ++i)
            nameWidth = std::max(nameWidth, displayWidth(table_.title(i)));
        nameWidth = std::min(nameWidth, width / 3);
        recordLines_.clear();
        for (std::size_t i = 0; i < table_.columnCount(); ++i) {
            const std::string value = i < cells.size() ? cells[i] : std::string();
            const auto parts = wrapped(value, width - nameWidth - 2);
            for (std::size_t k = 0; k < parts.size(); ++k)
                recordLines_.push_back((k == 0 ? fitCell(table_.title(i), nameWidth) : std::string(nameWidth, ' ')) +
                                       "  " + parts[k]);
        }
        recordWidth_ = width;
    }

    int recordRows() const { return std::max(1, LINES - kHeaderLines - kStatusLines); }

    void drawRecord() {
        if (recordWidth_ != static_cast<std::size_t>(std::max(COLS, 8))) layOutRecord();
        const auto rows = static_cast<std::size_t>(recordRows());
        const std::size_t most = recordLines_.size() > rows ? recordLines_.size() - rows : 0;
        recordTop_ = std::min(recordTop_, most);
        erase();
        const auto width = static_cast<std::size_t>(COLS);
        attron(A_BOLD | A_UNDERLINE);
        mvaddstr(0, 0,
                 clipToCells("record " + std::to_string(cursor_ + 1) + ", " + std::to_string(table_.columnCount()) +
                                 " fields",
                             width)
                     .c_str());
        attroff(A_BOLD | A_UNDERLINE);
        for (std::size_t i = 0; i < rows && recordTop_ + i < recordLines_.size(); ++i)
            mvaddstr(kHeaderLines + static_cast<int>(i), 0, clipToCells(recordLines_[recordTop_ + i], width).c_str());
        const std::size_t last = std::min(recordTop_ + rows, recordLines_.size());
        std::string status = setup_.title + "  record " + std::to_string(cursor_ + 1) + "  lines " +
                             std::to_string(recordTop_ + 1) + "-" + std::to_string(last) + " of " +
                             std::to_string(recordLines_.size()) + "  (space b j k g G; q back to the table)";
        attron(A_REVERSE);
        mvaddstr(LINES - 1, 0, fitCell(status, width > 1 ? width - 1 : 1).c_str());
        attroff(A_REVERSE);
        refresh();
    }

    void applyInRecord(const Command &c) {
        const auto rows = static_cast<std::size_t>(recordRows());
        switch (c.action) {
        case Action::Quit:
        case Action::Back:
        case Action::Open: recordView_ = false; break;
        case Action::LineDown: ++recordTop_; break;
        case Action::LineUp:
            if (recordTop_ > 0) --recordTop_;
            break;
        case Action::NextPage: recordTop_ += rows; break;
        case Action::PrevPage: recordTop_ = recordTop_ > rows ? recordTop_ - rows : 0; break;
        case Action::First:
        case Action::FirstColumn: recordTop_ = 0; break;
        case Action::Last:
        case Action::LastColumn: recordTop_ = recordLines_.size(); break; // drawRecord clamps it
        case Action::Redraw:
            recordWidth_ = 0;
            clearok(stdscr, TRUE);
            break;
        default: break;
        }
    }

    RecordPager &pager_;
    TableFormat &table_;
    TextDecoder &decoder_;
    const ViewerSetup &setup_;
    KeyReader keys_;
    std::vector<std::vector<std::string>> page_;
    std::size_t top_ = 0, pageHeight_ = 0, left_ = 0;
    std::size_t cursor_ = 0; // the selected record, counting from 0; always on the page
    std::string message_;
    std::string search_;
    bool searchBackward_ = false;
    bool recordView_ = false;
    std::vector<std::string> recordCells_, recordLines_;
    std::size_t recordTop_ = 0, recordWidth_ = 0;
};

} // namespace

void runViewer(RecordPager &pager, TableFormat &table, TextDecoder &decoder, const ViewerSetup &setup) {
    Viewer(pager, table, decoder, setup).run();
}

} // namespace fcdb::show
