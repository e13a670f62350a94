// columns.h: column names for exports. Every field gets a unique, predictable name: an empty
// name, or one of nothing but "_", ".", "-" and spaces (what the filter delivers for a form item
// without a marked name), becomes "Field N" (N counts from 1), a repeated one gets " 2", " 3"...
// Names are compared without regard to ASCII case, since SQL column names are.
//
// Which fields an export carries: every field the form names, and every field some record
// fills. A field both unnamed and empty in every record is left out (a header that counts
// thousands of fields more than the form names gives thousands of them, which would make the
// output out of all proportion to the file), unless all are asked for.
#pragma once

#include "core/problem.h"
#include "types/column_types.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace fcdb {

class FilterSession;
class TextDecoder;

std::vector<std::string> columnNames(const std::vector<std::string> &fieldNames);

// The fields an export keeps, by number, in order, and how many it leaves out.
struct ColumnChoice {
    std::vector<std::size_t> kept;
    std::size_t leftOut = 0;
};

// Chooses the columns of an opened session that has delivered no record yet. When some field
// has no name, the records are read once to see which of them some record fills (stopping when
// every one is found filled); the session is then rewound to its first record. keepAll keeps
// every field without reading anything.
ColumnChoice chooseColumns(FilterSession &session, bool keepAll);

// The type of each field choice keeps, read from every record's values in UTF-8 (decoder's);
// the session is then rewound to its first record. For --types infer: the export's first pass,
// schema, info and the SQLite module.
std::vector<ColumnGuess> inferColumnTypes(FilterSession &session, TextDecoder &decoder, const ColumnChoice &choice,
                                          TypeOptions options);

// The warning an export gives for the fields it leaves out ("3 fields without a name are empty
// in every record and are left out (--all-columns keeps them)"); none when none are.
std::optional<Problem> leftOutWarning(const ColumnChoice &choice);

// Keeps in record, in place, only the values of the fields choice keeps (nothing to do when it
// leaves none out): for readers that hand records on whole, as the pager does.
void keepChosen(std::vector<std::string> &record, const ColumnChoice &choice);

} // namespace fcdb
