// work_bound.h: how many host read and seek calls one filter routine may make on a file of a
// given size and field count. docs/bounded-work.md derives these figures; the careful host and
// the bounded-work tests hold the filter to them.
#pragma once

#include <cstdint>

namespace fuzzhost {

// Blocks that hold at least one byte of a file of size bytes.
inline uint64_t BlocksOf(uint64_t size) { return (size + 127) / 128; }

uint64_t OpenBound(uint64_t size);
uint64_t SectionBound(uint64_t size, int fields);
// One record, delivered by VwStreamRead or VwStreamReadRecord, or the failed search that ends
// in a kind-2 break. fromFilter: the record was found from an offset the filter handed out (the
// first record, a break's position), so its blocks passed the open's check; otherwise the host
// named the offset and the record's blocks may link anywhere.
uint64_t RecordBound(uint64_t size, int fields, bool newVariant, bool fromFilter);
// VwStreamTell and VwStreamSeek.
inline uint64_t TellSeekBound() { return 1; }

} // namespace fuzzhost
