// data_checks.h: facts about a database that fcdb reads from the file itself, to say what the
// file holds beyond what the filter delivers: how many fields the form defines, how many records
// an old-variant record chain holds, and whether a delivered value was cut short.
#pragma once

#include "core/header.h"

#include <cstdint>
#include <span>

namespace fcdb {

// The longest value the filter delivers, in characters; the rest of a longer one is dropped.
inline constexpr std::size_t kValueLimit = 1024;

// How many fields the form definition defines: one per item, where an item whose search for a
// name start carries on into the next item (a continuation mark before any name mark) counts
// together with that next one, and empty items (the zero bytes after the last item) not at all.
// -1 when the header names no form definition inside the file.
int formFieldCount(std::span<const unsigned char> file, const HeaderFacts &header);

// Old variant: the records of the chain that starts at the header's first record, each record's
// first block linking to the next; the count ends at a link of -1, a link outside the file or a
// record already counted. 0 for the new variant.
int oldChainRecordCount(std::span<const unsigned char> file, const HeaderFacts &header);

// Whether field `field` of the record the filter reads from byte offset `position` (the
// position it reported for the record) holds more than kValueLimit characters of text once
// cleaned as the filter cleans it, so that the value it delivered was cut.
bool valueIsCut(std::span<const unsigned char> file, const HeaderFacts &header, int32_t position, int field);
// The same for several fields of one record (ascending), reading the record once: how many of
// them were cut.
int countCutValues(std::span<const unsigned char> file, const HeaderFacts &header, int32_t position,
                   std::span<const int> fields);

} // namespace fcdb
