// table_info.h: the table a writer begins and an SQL definition describes: its name, where it
// comes from, and each column's name, display width and type.
#pragma once

#include "types/column_types.h"

#include <string>
#include <vector>

namespace fcdb {

struct TableInfo {
    std::string name;                 // the table's title (file stem)
    std::string source;               // the input as messages name it
    std::vector<std::string> columns; // unique column names, UTF-8
    std::vector<int> widths;          // display width of each column, in characters
    // Each column's type when types were inferred (empty: every column text, as by default). A
    // typed column's values come as their canonical text (typedValue), an empty one for a null.
    std::vector<ColumnType> types;

    ColumnType typeOf(std::size_t i) const { return i < types.size() ? types[i] : ColumnType::Text; }
};

} // namespace fcdb
