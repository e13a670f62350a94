// table_text_test.cpp: cells cut to their width with an ellipsis in UTF-8, by terminal cells
// (wide characters take two), and the table's lines lined up on those widths.
#include "show/cell_text.h"
#include "show/table_format.h"

#include <gtest/gtest.h>

namespace fcdb::show {
namespace {

struct FitCase {
    const char *text;
    std::size_t cells;
    const char *shown;
};

TEST(CellText, FitsTextIntoItsCells) {
    const FitCase cases[] = {
        {"abc", 5, "abc  "},
        {"abcde", 5, "abcde"}, // exactly full: no ellipsis
        {"abcdef", 5, "abcd\u2026"},
        {"", 3, "   "},
        {"xy", 1, "\u2026"},
        {"x", 1, "x"},
        {"a\rb\tc", 5, "a b c"},               // line breaks and tabs take one cell each
        {"M\u00fcnchen", 4, "M\u00fcn\u2026"}, // cut between characters, not bytes
        {"\u00fc\u00fc", 2, "\u00fc\u00fc"},
        {"\u65e5\u672c\u8a9e", 6, "\u65e5\u672c\u8a9e"},
        {"\u65e5\u672c\u8a9e", 5, "\u65e5\u672c\u2026"},
        {"\u65e5\u672c\u8a9e", 4, "\u65e5\u2026 "}, // a wide character never straddles the edge
        {"e\u0301t\u00e9", 3, "e\u0301t\u00e9"},    // a combining mark takes no cell
        {"abc", 0, ""},
    };
    for (const FitCase &c : cases) EXPECT_EQ(fitCell(c.text, c.cells), c.shown) << c.text << " in " << c.cells;
}

TEST(CellText, ClipsAtTheScreenEdgeWithoutEllipsis) {
    EXPECT_EQ(clipToCells("abcdef", 4), "abcd");
    EXPECT_EQ(clipToCells("ab", 4), "ab");
    EXPECT_EQ(clipToCells("a\u65e5b", 2), "a");
}

TEST(TableFormat, LinesUpColumnsOnTheFieldWidths) {
    TableInfo info;
    info.columns = {"Name", "Postcode"};
    info.widths = {3, 5};
    TableFormat table(info);
    table.fitNumbers(120);
    EXPECT_EQ(table.header(), "  #  Na\u2026  Post\u2026");
    EXPECT_EQ(table.rule(), "---  ---  -----");
    EXPECT_EQ(table.row(7, {"Al", "1"}), "  7  Al   1"); // no trailing spaces
    EXPECT_EQ(table.row(120,
                        {
                            "Alexandra",
                            "",
                        }),
              "120  Al\u2026");
    EXPECT_EQ(table.row(8, {"Bo"}), "  8  Bo");                // a missing cell is empty
    EXPECT_EQ(table.row(9, {"Cy", "12345"}, 1), "  9  12345"); // scrolled by one column
}

} // namespace
} // namespace fcdb::show
