// range_printer.h: "fcdb show" when nobody is at a terminal: a range of records printed once
// as the aligned table.
#pragma once

#include "encoding/decoder.h"
#include "output/output.h"
#include "host/record_pager.h"
#include "show/table_format.h"

#include <cstddef>
#include <optional>

namespace fcdb::show {

struct Range {
    std::size_t first = 0;            // counting from 0 (the command line counts from 1)
    std::optional<std::size_t> count; // all records from first on when absent
};

// Writes the header line, a rule and one line per record of the range. claimedRecords is the
// header's record count, the most the filter can deliver, used to size the number column.
// Returns the number of records written.
std::size_t printRange(RecordPager &pager, TableFormat &table, TextDecoder &decoder, const Range &range,
                       int claimedRecords, OutputFile &out);

} // namespace fcdb::show
