// record_items.h: a record's items as recovery reads them: where each lies in the record's data
// stream, so that recovery can tell whether a record is whole and copy its readable values.
#pragma once

#include "inspect/object_stream.h"

#include <cstdint>
#include <vector>

namespace fcdb::recovery {

struct ItemSpan {
    int32_t start = 0, end = 0; // the head's first byte and the byte after the content
    int32_t length = 0;         // what the head announces
};

struct ItemScan {
    enum class Stop {
        Count,    // the number of items asked for were read
        DataEnd,  // the data ends before the next item's head
        Cut,      // the next item's content runs past the end of the data
        Negative, // the next item's head announces a negative length
    };
    std::vector<ItemSpan> items; // the items lying wholly inside the data, in order
    Stop stop = Stop::Count;
};

// Reads up to `most` record items from s, which stands at the first item of a record whose data
// stream holds `size` bytes. The item framing and characters are the filter's (ObjectStream);
// the offsets count the bytes each character takes.
ItemScan scanRecordItems(ObjectStream &s, int32_t size, int most);

// How many items of a form definition's data stream name a field, and how many hold anything:
// what tells a form from a record when the header no longer says which chain is the form.
struct FormItems {
    int named = 0, nonEmpty = 0;
};
FormItems scanFormItems(ObjectStream &s, int32_t size);

} // namespace fcdb::recovery
