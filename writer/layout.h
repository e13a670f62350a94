// Block layout of the two file variants: places object streams into 128-byte blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "fcformat.h"
#include "fcwriter.h"

namespace fcw::detail {

// FC_NO_BLOCK as the file stores it.
constexpr uint16_t kNoBlockWord = static_cast<uint16_t>(FC_NO_BLOCK);

enum class Kind : uint8_t { Record = FC_MARKER_RECORD, Form = FC_MARKER_FORM, ColumnSpec = FC_MARKER_SPEC };

struct Object {
    Kind kind;
    Bytes stream; // item heads and contents
    // Old variant: a deleted record (its index among the deleted ones, else -1), linked to
    // the first block of live record `before`.
    int deleted = -1;
    size_t before = 0;
};

// Where each object's data starts in its first block; every further block starts at 2.
int FirstDataOffset(Kind kind);
// Blocks an object of this kind needs for a stream of this size (at least one).
int BlocksFor(Kind kind, size_t streamSize);

// objects: form first, then the column-spec object if any, then records in order (deleted
// ones among them, old variant).
// The header block(s) are left zero; Write() fills block 0.
Written LayoutNew(const std::vector<uint8_t> &looseBlocks, const std::vector<Object> &objects);
Written LayoutOld(const std::vector<uint8_t> &looseBlocks, const std::vector<Object> &objects, uint32_t shuffleSeed);

} // namespace fcw::detail
