// viewer.cpp: the curses screen of the viewer. The screen is redrawn from the current page
// after every key; the page itself is only read again (through the pager's saved positions)
// when the top record or the window height changes.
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
#include <unistd.h>

namespace fcdb::show {

namespace {

// Lines above and below the records: the column names, and the status line.
constexpr int kHeaderLines = 1, kStatusLines = 1;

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
        if (!keys_) throw FileError("no terminal to read keys from; use --no-pager");
        screen_ = newterm(nullptr, stdout, keys_);
        if (!screen_) {
            if (keys_ != stdin) std::fclose(keys_);
            const char *term = std::getenv("TERM");
            throw FileError(std::string("cannot use the terminal (TERM=") + (term ? term : "") +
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
        for (;;) {
            if (static_cast<std::size_t>(pageRows()) != pageHeight_) moveTo(top_);
            draw();
            const Command c = keys_.feed(getch());
            if (c.action != Action::None && c.action != Action::Redraw) message_.clear();
            if (!apply(c)) return;
        }
    }

private:
    int pageRows() const { return LINES - kHeaderLines - kStatusLines > 1 ? LINES - kHeaderLines - kStatusLines : 1; }

    // Shows the page starting at record top; false (nothing changed) when there is no such record.
    bool moveTo(std::size_t top) {
        const auto rows = static_cast<std::size_t>(pageRows());
        auto page = pager_.read(top, rows);
        if (page.empty()) return false;
        page_.clear();
        for (const auto &record : page) page_.push_back(decodeRecord(record, decoder_));
        top_ = top;
        pageHeight_ = rows;
        return true;
    }

    std::size_t lastPageTop() {
        const std::size_t total = pager_.countAll();
        const auto rows = static_cast<std::size_t>(pageRows());
        return total > rows ? total - rows : 0;
    }

    bool apply(const Command &c) {
        const auto rows = static_cast<std::size_t>(pageRows());
        switch (c.action) {
        case Action::Quit: return false;
        case Action::NextPage:
            if (!moveTo(top_ + rows)) message_ = "end of the records";
            break;
        case Action::PrevPage: moveTo(top_ > rows ? top_ - rows : 0); break;
        case Action::First: moveTo(0); break;
        case Action::Last: moveTo(lastPageTop()); break;
        case Action::LineDown:
            if (!moveTo(top_ + 1)) message_ = "end of the records";
            break;
        case Action::LineUp:
            if (top_ > 0) moveTo(top_ - 1);
            break;
        case Action::Left:
            if (left_ > 0) --left_;
            break;
        case Action::Right:
            if (left_ + 1 < table_.columnCount()) ++left_;
            break;
        case Action::Jump:
            if (c.record == 0 || !moveTo(c.record - 1)) {
                const std::size_t total = pager_.countAll();
                message_ = "no record " + std::to_string(c.record) + "; the records are 1 to " + std::to_string(total);
                if (c.record > total) moveTo(lastPageTop());
            }
            break;
        case Action::Redraw: clearok(stdscr, TRUE); break;
        case Action::None: break;
        }
        return true;
    }

    void draw() {
        erase();
        const auto width = static_cast<std::size_t>(COLS);
        const std::size_t claimed = setup_.claimedRecords > 0 ? static_cast<std::size_t>(setup_.claimedRecords) : 0;
        table_.fitNumbers(std::max({claimed, pager_.known(), top_ + pageHeight_}));
        attron(A_BOLD | A_UNDERLINE);
        mvaddstr(0, 0, clipToCells(table_.header(left_), width).c_str());
        attroff(A_BOLD | A_UNDERLINE);
        for (std::size_t i = 0; i < page_.size() && static_cast<int>(i) < pageRows(); ++i)
            mvaddstr(kHeaderLines + static_cast<int>(i), 0,
                     clipToCells(table_.row(top_ + i + 1, page_[i], left_), width).c_str());
        std::string status = keys_.prompting() ? keys_.prompt() : statusText();
        attron(A_REVERSE);
        mvaddstr(LINES - 1, 0, fitCell(status, width > 1 ? width - 1 : 1).c_str());
        attroff(A_REVERSE);
        refresh();
    }

    std::string statusText() const {
        std::string s = setup_.title + "  records " + std::to_string(top_ + 1) + "-" +
                        std::to_string(top_ + page_.size());
        if (auto total = pager_.total()) {
            s += " of " + std::to_string(*total);
            if (static_cast<long>(*total) != setup_.claimedRecords)
                s += " (the header says " + std::to_string(setup_.claimedRecords) + ")";
        }
        else
            s += " (" + std::to_string(setup_.claimedRecords) + " in the header)";
        if (left_ > 0) s += "  from column " + std::to_string(left_ + 1);
        if (!message_.empty()) return s + "  " + message_;
        return s + "  (space b g G :N q)";
    }

    RecordPager &pager_;
    TableFormat &table_;
    TextDecoder &decoder_;
    const ViewerSetup &setup_;
    KeyReader keys_;
    std::vector<std::vector<std::string>> page_;
    std::size_t top_ = 0, pageHeight_ = 0, left_ = 0;
    std::string message_;
};

} // namespace

void runViewer(RecordPager &pager, TableFormat &table, TextDecoder &decoder, const ViewerSetup &setup) {
    Viewer(pager, table, decoder, setup).run();
}

} // namespace fcdb::show
