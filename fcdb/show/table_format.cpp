// table_format.cpp: building the table's lines from cells cut to their column widths.
#include "show/table_format.h"

#include "show/cell_text.h"

#include <algorithm>

namespace fcdb::show {

namespace {

// Builds the header, rule and record lines through one shared routine, line(), which starts with a
// number cell and appends a gap and a cell for each column from firstColumn on. Column widths are
// fixed at construction, while the number width changes with fitNumbers, so that call has to come
// before the lines it should affect. Lines align only when built with the same number width and
// firstColumn.
constexpr const char *kGap = "  ";

// Text wider than width comes back whole, so a number with more digits than fitNumbers allowed for
// pushes its line to the right.
std::string rightAligned(const std::string &text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

void trimRight(std::string &s) {
    const auto end = s.find_last_not_of(' ');
    s.erase(end == std::string::npos ? 0 : end + 1);
}

} // namespace

TableFormat::TableFormat(const TableInfo &table) : titles_(table.columns) {
    // A missing, zero or negative width becomes 1, which keeps one entry in widths_ for each
    // title.
    for (std::size_t i = 0; i < titles_.size(); ++i)
        widths_.push_back(static_cast<std::size_t>(std::max(1, i < table.widths.size() ? table.widths[i] : 1)));
}

void TableFormat::fitNumbers(std::size_t highestNumber) {
    numberWidth_ = std::to_string(std::max<std::size_t>(highestNumber, 1)).size();
}

std::size_t TableFormat::extent(std::size_t firstColumn, std::size_t column) const {
    std::size_t cells = numberWidth_;
    // With a number width of 3 and columns 5 and 10 wide, extent(0, 1) is 3 + (2 + 5) + (2 + 10) =
    // 22.
    for (std::size_t i = firstColumn; i <= column && i < widths_.size(); ++i)
        cells += std::string_view(kGap).size() + widths_[i];
    return cells;
}

template <typename Cell>
std::string TableFormat::line(const std::string &numberCell, std::size_t firstColumn, Cell cell) const {
    std::string s = numberCell;
    for (std::size_t i = firstColumn; i < titles_.size(); ++i) {
        s += kGap;
        s += cell(i);
    }
    trimRight(s);
    return s;
}

std::string TableFormat::header(std::size_t firstColumn) const {
    return line(rightAligned("#", numberWidth_), firstColumn,
                [&](std::size_t i) { return fitCell(titles_[i], widths_[i]); });
}

std::string TableFormat::rule(std::size_t firstColumn) const {
    return line(std::string(numberWidth_, '-'), firstColumn,
                [&](std::size_t i) { return std::string(widths_[i], '-'); });
}

std::string TableFormat::row(std::size_t number, const std::vector<std::string> &cells, std::size_t firstColumn) const {
    static const std::string empty;
    return line(rightAligned(std::to_string(number), numberWidth_), firstColumn,
                [&](std::size_t i) { return fitCell(i < cells.size() ? cells[i] : empty, widths_[i]); });
}

std::vector<std::string> decodeRecord(const RawRecord &record, TextDecoder &decoder) {
    std::vector<std::string> cells;
    cells.reserve(record.size());
    for (const auto &text : record) cells.push_back(decoder.toUtf8(text));
    return cells;
}

} // namespace fcdb::show
