// record_items.h: a record's items as recovery reads them: where each lies in the record's data
// stream, so that recovery can tell whether a record is whole and copy its readable values.
#pragma once

#include <cstdint>
#include <span>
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
    ItemSpan stopped; // Cut and Negative: the item read no further (its end is not set)
};

// Reads up to `most` record items from the data stream of a record (its blocks' data, block
// heads stepped over), with the item framing and characters of format/fcitems.h. With
// `controls`, counts the plain characters below 0x20 other than line breaks that the values
// hold, per block of a record's data (typed text holds none; overwritten bytes hold many).
ItemScan scanRecordItems(std::span<const unsigned char> data, bool newVariant, int most,
                         std::vector<int> *controls = nullptr);
// The same into `into`, whose items' room is used again: no allocation per record once it has
// held as many items.
void scanRecordItems(ItemScan &into, std::span<const unsigned char> data, bool newVariant, int most,
                     std::vector<int> *controls = nullptr);

// What scanRecordItems finds, short of the items themselves: where it stopped, how many items it
// read and the last of them, and how many controls it counted (into `controls` as that does).
// For a check that reads every record of a file and only asks whether each ends as a record does.
struct ItemShape {
    ItemScan::Stop stop = ItemScan::Stop::Count;
    int count = 0;    // the items lying wholly inside the data
    ItemSpan last;    // the last of them, when there is one
    ItemSpan stopped; // as ItemScan's
    int controls = 0; // the controls counted, in all blocks
};
ItemShape scanItemShape(std::span<const unsigned char> data, bool newVariant, int most,
                        std::vector<int> *controls = nullptr);

// How many items of a form definition's data stream name a field, and how many hold anything:
// what tells a form from a record when the header no longer says which chain is the form.
struct FormItems {
    int named = 0, nonEmpty = 0;
    // Plain characters below 0x20 other than line breaks in the items of the first block's data:
    // a form's layout text holds none, an overwritten block many.
    int firstBlockControls = 0;
    // The first further block (index into the form's blocks) whose items hold as many as an
    // overwritten block's (kOddControls), or -1: a block overwritten with random bytes, whose
    // random link may still have led the form's chain on to an end.
    int oddFurtherBlock = -1;
};
FormItems scanFormItems(std::span<const unsigned char> data, bool newVariant);

} // namespace fcdb::recovery
