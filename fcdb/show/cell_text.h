// cell_text.h: fitting UTF-8 text into a fixed number of terminal cells, for the table that
// "fcdb show" prints and the viewer draws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fcdb::show {

// The mark a cut text ends with.
inline constexpr std::string_view kEllipsis = "\u2026";

// text shown in exactly `cells` cells: control characters (a field's line breaks, tabs) become
// spaces, a text wider than the cell is cut and ends in an ellipsis, a narrower one is padded
// with spaces. A wide character that would straddle the edge is replaced by padding.
std::string fitCell(std::string_view utf8, std::size_t cells);

// The first `cells` cells of text, without an ellipsis or padding: the right edge of the screen.
std::string clipToCells(std::string_view utf8, std::size_t cells);

} // namespace fcdb::show
