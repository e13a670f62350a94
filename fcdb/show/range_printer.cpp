// range_printer.cpp: the table printed in chunks of records, so a large file is never held in
// memory whole.
#include "show/range_printer.h"

#include <algorithm>

namespace fcdb::show {

namespace {

constexpr std::size_t kChunk = 512;

} // namespace

std::size_t printRange(RecordPager &pager, TableFormat &table, TextDecoder &decoder, const Range &range,
                       int claimedRecords, OutputFile &out) {
    // A negative count would turn into a huge size_t, so it is taken as 0.
    const std::size_t claimed = claimedRecords > 0 ? static_cast<std::size_t>(claimedRecords) : 0;
    std::size_t last = claimed;
    if (range.count) last = std::min(last, range.first + *range.count);
    // Set before any row is read: first 10 and count 5 of 1000 claimed give 15, the last number
    // printed. first + 1 covers the first row when the claim is lower.
    table.fitNumbers(std::max(last, range.first + 1));

    out.write(table.header() + "\n");
    out.write(table.rule() + "\n");
    std::size_t written = 0;
    while (!range.count || written < *range.count) {
        std::size_t want = kChunk;
        if (range.count) want = std::min(want, *range.count - written);
        const auto records = pager.read(range.first + written, want);
        for (const auto &record : records) {
            out.write(table.row(range.first + written + 1, decodeRecord(record, decoder)) + "\n");
            ++written;
        }
        // A short chunk means the data has ended. Without a count this is the only way out, so
        // exactly 512 records take a second, empty read.
        if (records.size() < want) break;
    }
    return written;
}

} // namespace fcdb::show
