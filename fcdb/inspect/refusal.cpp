// refusal.cpp: naming what is wrong with a file the filter refused.
#include "inspect/refusal.h"

#include "inspect/file_image.h"

#include "fcobjects.h"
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
    int16_t Link(int16_t block) { return static_cast<int16_t>(FcChainLink(FileImage{f}, block)); }
    int16_t NextRecord(int16_t block) { return static_cast<int16_t>(FcChainNextRecord(FileImage{f}, block)); }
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

// A problem of the whole file: its bytes, and its size as the count.
Problem whole(ProblemKind kind, std::size_t size) {
    Problem p{.kind = kind, .count = static_cast<long>(size)};
    if (size > 0) p.firstByte = 0, p.lastByte = static_cast<long>(size) - 1;
    return p;
}

// A problem at one block, with the number of blocks the file holds as the count.
Problem inBlock(ProblemKind kind, long block, long blocks) {
    Problem p = blockProblem(kind, block);
    p.count = blocks;
    return p;
}

} // namespace

OpenRefusal describeOpenFailure(std::span<const unsigned char> f, OpenFailure failure) {
    const HeaderFacts h = readHeader(f);
    const std::size_t size = f.size();
    if (size == 0) return {FileFault::Empty, {.kind = ProblemKind::EmptyFile}};
    if (!h.hasSignature) {
        // A file cut off inside the signature is a truncated database, not another kind of file.
        if (size > FC_HEADER_SIGNATURE && size < kSignatureEnd && signatureSoFar(f))
            return {FileFault::Truncated, whole(ProblemKind::SignatureCut, size)};
        return {FileFault::NotDatabase, whole(ProblemKind::NotDatabase, size)};
    }
    if (h.recordCount == 0) return {FileFault::Empty, whole(ProblemKind::NoRecordsCounted, size)};
    if (size < FC_BLOCK_SIZE) return {FileFault::Truncated, whole(ProblemKind::HeaderBlockCut, size)};
    const long blocks = fileBlocks(f);
    if (failure == OpenFailure::Empty) {
        if (h.newVariant) {
            long named = std::max(h.formBlock, h.lastBlock);
            if (size >= FC_HEADER_SPEC_BLOCK + 2) named = std::max<long>(named, fileWord(f, FC_HEADER_SPEC_BLOCK));
            return {FileFault::Truncated, inBlock(ProblemKind::NamedBlockMissing, named, blocks)};
        }
        return {FileFault::Damaged, inBlock(ProblemKind::NoFormDefinition, 0, blocks)};
    }
    if (size % FC_BLOCK_SIZE != 0) return {FileFault::Truncated, whole(ProblemKind::PartBlocks, size)};
    if (failure == OpenFailure::Runaway) return {FileFault::Damaged, whole(ProblemKind::Runaway, size)};
    if (!h.newVariant) {
        const long past = oldChainPastEnd(f, h.formBlock, h.firstRecordBlock);
        if (past >= 0) return {FileFault::Truncated, inBlock(ProblemKind::ChainPastEnd, past, blocks)};
    }
    return {FileFault::Damaged, whole(ProblemKind::DamagedStructure, size)};
}

} // namespace fcdb
