// Block arithmetic shared by both variants' layouts.
#include "layout.h"

namespace fcw::detail {

int FirstDataOffset(Kind kind) { return kind == Kind::Form ? 8 : 4; }

int BlocksFor(Kind kind, size_t streamSize) {
    size_t first = kBlockSize - FirstDataOffset(kind);
    if (streamSize <= first) return 1;
    constexpr size_t further = kBlockSize - 2;
    size_t rest = streamSize - first;
    size_t blocks = 1 + (rest + further - 1) / further;
    // Saturate: the caller only compares against kMaxBlocks.
    return blocks > static_cast<size_t>(kMaxBlocks) ? kMaxBlocks + 1 : static_cast<int>(blocks);
}

}  // namespace fcw::detail
