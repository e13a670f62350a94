// Block arithmetic shared by both variants' layouts.
#include "layout.h"

namespace fcw::detail {

int FirstDataOffset(Kind kind) {
    switch (kind) {
    case Kind::Form: return FC_FORM_DATA;
    case Kind::ColumnSpec: return FC_SPEC_DATA;
    case Kind::Record: break;
    }
    return FC_RECORD_DATA;
}

int BlocksFor(Kind kind, size_t streamSize) {
    size_t first = FC_BLOCK_SIZE - FirstDataOffset(kind);
    if (streamSize <= first) return 1;
    constexpr size_t further = FC_BLOCK_SIZE - FC_FURTHER_DATA;
    size_t rest = streamSize - first;
    size_t blocks = 1 + (rest + further - 1) / further;
    // Saturate: the caller only compares against FC_MAX_BLOCKS.
    return blocks > static_cast<size_t>(FC_MAX_BLOCKS) ? FC_MAX_BLOCKS + 1 : static_cast<int>(blocks);
}

} // namespace fcw::detail
