// cut_values.h: whether a value the filter delivered at its length limit was cut, by cleaning
// the record's item from the file with the format's value rule, counting instead of storing.
#pragma once

#include "core/record_text.h"
#include "core/header.h"

#include <cstdint>
#include <span>

namespace fcdb {

// Whether field `field` of the record the filter reads from byte offset `position` (the
// position it reported for the record) holds more than kValueLimit characters of text once
// cleaned as the filter cleans it, so that the value it delivered was cut.
bool valueIsCut(std::span<const unsigned char> file, const HeaderFacts &header, int32_t position, int field);
// The same for several fields of one record (ascending), reading the record once: how many of
// them were cut.
int countCutValues(std::span<const unsigned char> file, const HeaderFacts &header, int32_t position,
                   std::span<const int> fields);

} // namespace fcdb
