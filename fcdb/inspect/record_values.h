// record_values.h: a record's values read again from the file, whole: the filter's text stops at
// its length limit and joins the lines, where fcdb gives every character, with the line breaks
// kept when asked. The same value rule as the filter's (fcvalue.h), without the limit.
#pragma once

#include "inspect/header.h"
#include "core/line_breaks.h"
#include "core/record_text.h"
#include "inspect/object_stream.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fcdb {

// Reads the records of one file, one after another; it keeps its buffers from record to record.
class RecordValues {
public:
    RecordValues(std::span<const unsigned char> file, const HeaderFacts &header);

    // The record the filter reads from byte offset position (the position it reported for the
    // record): appends to out the whole value of each of fields (ascending), in that order.
    // False, out unchanged, when the file holds no record there.
    bool read(int32_t position, LineBreaks breaks, std::span<const int> fields, RecordText &out);
    // The same for its first count fields.
    bool readFirst(int32_t position, LineBreaks breaks, std::size_t count, RecordText &out);

private:
    // Positions the stream at the record's first item; false when the file holds no record there.
    bool start(int32_t position);
    void skipItem();
    // The next item's value: in the file's bytes, or in value_.
    std::string_view readItem(LineBreaks breaks);

    std::span<const unsigned char> file_;
    HeaderFacts header_;
    std::optional<ObjectStream> stream_;
    std::string value_; // the value being read
};

} // namespace fcdb
