// Block layout of the two file variants: places object streams into 128-byte blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "fcwriter.h"

namespace fcw::detail {

constexpr int kBlockSize = 128;
constexpr int kMaxBlocks = 32768;  // block numbers are signed 16-bit: highest is 32767
constexpr int kNewHeaderBlocks = 8;

enum class Kind : uint8_t { Record = 0x81, Form = 0x82, ColumnSpec = 0x83 };

struct Object {
    Kind kind;
    Bytes stream;  // item heads and contents
};

// Where each object's data starts in its first block; every further block starts at 2.
int FirstDataOffset(Kind kind);
// Blocks an object of this kind needs for a stream of this size (at least one).
int BlocksFor(Kind kind, size_t streamSize);

// objects: form first, then the column-spec object if any, then records in order.
// The header block(s) are left zero; Write() fills block 0.
Written LayoutNew(const std::vector<uint8_t> &looseBlocks, const std::vector<Object> &objects);
Written LayoutOld(const std::vector<uint8_t> &looseBlocks, const std::vector<Object> &objects,
                  uint32_t shuffleSeed);

}  // namespace fcw::detail
