// refusal.cpp: naming what is wrong with a file the filter refused.
#include "inspect/refusal.h"

#include "inspect/file_image.h"

#include "fcchains.h"
#include "fcfilter.h"

#include <algorithm>

namespace fcdb {

namespace {

// fcdb's side of the old-variant walk the filter's structure check makes: the first block a
// chain leads to that lies beyond the end of the file, with a step limit so that a looping
// chain ends the walk.
struct PastEnd {
    std::span<const unsigned char> f;
    long blocks;
    long steps;
    long outside = FC_NO_BLOCK;

    bool Enter(int16_t, FcChainKind) { return steps-- > 0; }
    int16_t Link(int16_t block) { return static_cast<int16_t>(blockWord(f, block, FC_CHAIN_LINK)); }
    int16_t NextRecord(int16_t block) { return static_cast<int16_t>(blockWord(f, block, FC_CHAIN_NEXT_RECORD)); }
    bool InFile(int16_t block) {
        if (block >= 0 && block < blocks) return true;
        outside = block;
        return false;
    }
};

// Old variant: the first block a chain links to beyond the end of the file, or -1.
long oldChainPastEnd(std::span<const unsigned char> f, int formBlock, int firstRecord) {
    const long blocks = fileBlocks(f);
    PastEnd walk{f, blocks, 2 * blocks + 16};
    FcWalkOldChains(walk, static_cast<int16_t>(formBlock), static_cast<int16_t>(firstRecord));
    return walk.outside;
}

} // namespace

OpenRefusal describeOpenFailure(std::span<const unsigned char> f, OpenFailure failure) {
    const HeaderFacts h = readHeader(f);
    const std::size_t size = f.size();
    if (size == 0) return {FileFault::Empty, "empty file"};
    if (!h.hasSignature) {
        // A file cut off inside the signature is a truncated database, not another kind of file.
        if (size > FC_HEADER_SIGNATURE && size < kSignatureEnd && signatureSoFar(f))
            return {FileFault::Truncated, "truncated (" + std::to_string(size) + " bytes, the header is incomplete)"};
        return {FileFault::NotDatabase, "not a First Choice database"};
    }
    if (h.recordCount == 0) return {FileFault::Empty, "the database holds no records (its header's record count is 0)"};
    if (size < FC_BLOCK_SIZE)
        return {FileFault::Truncated, "truncated (" + std::to_string(size) + " bytes, the header block is incomplete)"};
    const long blocks = fileBlocks(f);
    if (failure == OpenFailure::Empty) {
        if (h.newVariant) {
            long named = std::max(h.formBlock, h.lastBlock);
            if (size >= FC_HEADER_SPEC_BLOCK + 2) named = std::max<long>(named, fileWord(f, FC_HEADER_SPEC_BLOCK));
            return {FileFault::Truncated, "truncated (the header names block " + std::to_string(named) +
                                              " but the file holds " + std::to_string(blocks) + " blocks)"};
        }
        return {FileFault::Damaged, "damaged (the header names no form definition)"};
    }
    if (size % FC_BLOCK_SIZE != 0)
        return {FileFault::Truncated, "truncated (" + std::to_string(size) + " bytes, not a whole number of " +
                                          std::to_string(FC_BLOCK_SIZE) + "-byte blocks)"};
    if (failure == OpenFailure::Runaway) return {FileFault::Damaged, "damaged block structure (reading it never ends)"};
    if (!h.newVariant) {
        const long past = oldChainPastEnd(f, h.formBlock, h.firstRecordBlock);
        if (past >= 0)
            return {FileFault::Truncated, "truncated (a block chain leads to block " + std::to_string(past) +
                                              " but the file holds " + std::to_string(blocks) + " blocks)"};
    }
    return {FileFault::Damaged, "damaged block structure"};
}

} // namespace fcdb
