// table_format.h: the lines of the aligned record table: a number column, then one column per
// field, each exactly as wide as the field's display width, two spaces apart.
#pragma once

#include "encoding/decoder.h"
#include "host/session.h"
#include "formats/writer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace fcdb::show {

class TableFormat {
public:
    // table: the unique column names and field widths (describeTable).
    explicit TableFormat(const TableInfo &table);

    // Width of the number column: enough digits for the highest record number shown.
    void fitNumbers(std::size_t highestNumber);
    std::size_t columnCount() const { return titles_.size(); }
    const std::string &title(std::size_t column) const { return titles_[column]; }
    // Cells from the left edge to the end of column `column` when the line starts at firstColumn.
    std::size_t extent(std::size_t firstColumn, std::size_t column) const;

    // Lines without trailing spaces. firstColumn skips that many field columns (horizontal
    // scrolling); the number column is always there.
    std::string header(std::size_t firstColumn = 0) const;
    std::string rule(std::size_t firstColumn = 0) const;
    // number counts from 1; cells are UTF-8, one per field (missing ones are empty).
    std::string row(std::size_t number, const std::vector<std::string> &cells, std::size_t firstColumn = 0) const;

private:
    template <typename Cell>
    std::string line(const std::string &numberCell, std::size_t firstColumn, Cell cell) const;

    std::vector<std::string> titles_;
    std::vector<std::size_t> widths_;
    std::size_t numberWidth_ = 1;
};

// A record's texts in UTF-8, as the table shows them.
std::vector<std::string> decodeRecord(const RawRecord &record, TextDecoder &decoder);

} // namespace fcdb::show
