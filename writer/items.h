// Item framing: turns an object's item contents into the byte stream its blocks carry.
#pragma once

#include <vector>

#include "fcwriter.h"

namespace fcw::detail {

// Record items: a signed 16-bit big-endian length head before each content.
Bytes RecordStream(const std::vector<Bytes> &items, bool newVariant);
// Form-definition and column-spec items: a head of an unused zero byte and a length byte.
Bytes DefinitionStream(const std::vector<Bytes> &items, bool newVariant);

} // namespace fcw::detail
