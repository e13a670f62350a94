// fcobjects.h: where a file's objects lie, in one place for the filter, fcdb's own reading of a
// file and recovery's reading of sound objects: the runs of marked blocks of the new variant, the
// chains of linked blocks of the old, and the blocks of one object's data stream in either.
// Header-only and free of allocation and exceptions, so the filter can use it. Every walk here
// ends, on any bytes: block numbers stop at FC_LAST_BLOCK, and a chain takes no more steps than
// the source has blocks.
//
// The walks read through a byte source, a type with three members:
//   int32_t Blocks() const                  the blocks it holds (a last block cut short counts)
//   int Byte(int32_t block, int at) const   byte at of block (0 to 255); -1 past the end
//   int16_t Word(int32_t block, int at) const  the little-endian word at byte at of block;
//                                           FC_NO_BLOCK when the source ends before its second byte
// The walk of every chain in the filter's order (FcWalkOldChains) reads through its walker
// instead, so that the filter's reads of its input keep their order.
#pragma once

#include <stdint.h>

#include "fcformat.h"

// The blocks a source's objects can lie in: block numbers are signed 16-bit, so whatever a longer
// file holds past FC_LAST_BLOCK belongs to no object.
template <typename Source>
int32_t FcObjectBlocksOf(const Source &source) {
    int32_t blocks = source.Blocks();
    return blocks < FC_MAX_BLOCKS ? blocks : FC_MAX_BLOCKS;
}

// ---- The new variant: runs of marked blocks.

// A run's first block carries one of the three kind markers ...
inline bool FcIsRunHead(int marker) {
    return marker == FC_MARKER_RECORD || marker == FC_MARKER_FORM || marker == FC_MARKER_SPEC;
}

// ... and every further block that marker less its high bit.
inline int FcFurtherMarker(int headMarker) { return headMarker & FC_MARKER_FURTHER; }

// The blocks of a run still to come after its first block, from the count word, which includes
// that first block. Counts are signed 16-bit: a count word of 0x8000 leaves 32767 to come, and a
// count below 1 none.
inline int16_t FcRunBlocksToCome(int16_t count) { return static_cast<int16_t>(count - 1); }

// The last block of a run that starts at first with count blocks. A count below 1 gives a run
// that ends before it starts (a form or column-spec run with nothing to read); a run claiming
// blocks past FC_LAST_BLOCK ends there.
inline int32_t FcRunLastBlock(int32_t first, int16_t count) {
    int32_t last = first + count - 1;
    return last > FC_LAST_BLOCK ? FC_LAST_BLOCK : last;
}

// The count word of the run whose first block is block.
template <typename Source>
int16_t FcRunCount(const Source &source, int32_t block) {
    return source.Word(block, FC_RUN_COUNT);
}

// The last block of the form or column-spec run that starts at block, by its count word, as the
// name search bounds it.
template <typename Source>
int32_t FcDefinitionRunLastBlock(const Source &source, int32_t block) {
    return FcRunLastBlock(block, FcRunCount(source, block));
}

// The last block of a run taken to hold at least its first block, whatever its count says: how a
// record is read.
inline int32_t FcRunLastBlockWithFirst(int32_t first, int16_t count) {
    return FcRunLastBlock(first, count < 1 ? int16_t{1} : count);
}

struct FcRun {
    int32_t first; // the block with the kind marker
    int32_t last;  // the run's last block, by its count
    int marker;    // FC_MARKER_RECORD, FC_MARKER_FORM or FC_MARKER_SPEC
};

// The run of a first block known to lie in the source and to carry the kind marker marker.
template <typename Source>
void FcRunOfHead(const Source &source, int32_t block, int marker, FcRun *run) {
    int16_t count = FcRunCount(source, block);
    run->first = block;
    run->marker = marker;
    run->last = marker == FC_MARKER_RECORD ? FcRunLastBlockWithFirst(block, count) : FcRunLastBlock(block, count);
}

// The run whose first block is block, when that block carries a kind marker. A record's run holds
// at least its first block; a form or column-spec run ends where its count says.
template <typename Source>
bool FcRunAt(const Source &source, int32_t block, FcRun *run) {
    if (block < 0 || block >= FcObjectBlocksOf(source)) return false;
    int marker = source.Byte(block, 0);
    if (!FcIsRunHead(marker)) return false;
    FcRunOfHead(source, block, marker, run);
    return true;
}

// The record a reader of records comes to from block from on: the first block at or after it
// that carries the record marker, wherever it lies (the blocks between are passed over, whatever
// they hold). False when the source's blocks end first. A reader of every record goes on from
// run->last + 1, which never passes FC_MAX_BLOCKS, so the walk ends.
template <typename Source>
bool FcNextRecordRun(const Source &source, int32_t from, FcRun *run) {
    int32_t blocks = FcObjectBlocksOf(source);
    for (int32_t b = from < 0 ? 0 : from; b < blocks; ++b)
        if (source.Byte(b, 0) == FC_MARKER_RECORD) {
            FcRunOfHead(source, b, FC_MARKER_RECORD, run);
            return true;
        }
    return false;
}

// ---- The old variant: chains of linked blocks.

// The block after block in its chain: the link word at its start.
template <typename Source>
int32_t FcChainLink(const Source &source, int32_t block) {
    return source.Word(block, FC_CHAIN_LINK);
}

// The first block of the record after the one whose first block is block.
template <typename Source>
int32_t FcChainNextRecord(const Source &source, int32_t block) {
    return source.Word(block, FC_CHAIN_NEXT_RECORD);
}

enum FcChainKind { FC_CHAIN_FORM, FC_CHAIN_RECORD };

enum FcChainWalk {
    FC_WALK_DONE,    // every chain ended with FC_NO_BLOCK
    FC_WALK_STOPPED, // the walker's Enter refused a block
    FC_WALK_OUTSIDE  // the walker's InFile refused a block
};

// Walks the form chain from formBlock, then each record from firstRecord: the record's first
// block, the rest of its chain, then the record its first block names next. For every block,
// in this order: walker.Enter(block, kind) (false stops the walk), walker.Link(block) (the
// block's link word), for a record's first block walker.NextRecord(block) (called right after
// Link of that block), then walker.InFile(block) (false stops the walk). The filter's host
// calls follow this order exactly, so it must not change. The walk ends only by the walker:
// its Enter must refuse a block met before, or count its steps.
template <typename Walker>
FcChainWalk FcWalkOldChains(Walker &walker, int16_t formBlock, int16_t firstRecord) {
    for (int16_t n = formBlock; n != FC_NO_BLOCK;) {
        if (!walker.Enter(n, FC_CHAIN_FORM)) return FC_WALK_STOPPED;
        int16_t next = walker.Link(n);
        if (!walker.InFile(n)) return FC_WALK_OUTSIDE;
        n = next;
    }
    for (int16_t r = firstRecord; r != FC_NO_BLOCK;) {
        if (!walker.Enter(r, FC_CHAIN_RECORD)) return FC_WALK_STOPPED;
        int16_t p = walker.Link(r);
        int16_t nextRecord = walker.NextRecord(r);
        if (!walker.InFile(r)) return FC_WALK_OUTSIDE;
        while (p != FC_NO_BLOCK) {
            if (!walker.Enter(p, FC_CHAIN_RECORD)) return FC_WALK_STOPPED;
            int16_t next = walker.Link(p);
            if (!walker.InFile(p)) return FC_WALK_OUTSIDE;
            p = next;
        }
        r = nextRecord;
    }
    return FC_WALK_DONE;
}

// ---- Either variant: the blocks of one object, in the order of its data stream.

// Where an object's walk stands. The new variant's object is a run and ends with its last block;
// the old variant's is a chain and ends at a link of FC_NO_BLOCK, at a link outside the source,
// or once it has taken as many blocks as the source holds (it can only have come round).
struct FcObjectWalk {
    int32_t block;  // the current block; FC_NO_BLOCK once the object has ended
    int32_t last;   // new variant: the run's last block
    int32_t left;   // old variant: the blocks the chain may still take
    int32_t blocks; // the source's blocks objects can lie in
    bool newVariant;
};

// The walk of the object whose first block is first (last: the run's last block, new variant).
// An object that starts outside the source, past its run's end or past FC_LAST_BLOCK has no
// block: block is FC_NO_BLOCK at once.
template <typename Source>
FcObjectWalk FcStartObjectWalk(const Source &source, bool newVariant, int32_t first, int32_t last) {
    int32_t blocks = FcObjectBlocksOf(source);
    FcObjectWalk walk = {FC_NO_BLOCK, last, blocks - 1, blocks, newVariant};
    bool inside = first >= 0 && first < blocks && (!newVariant || first <= last);
    if (inside) walk.block = first;
    return walk;
}

// Steps to the object's next block and returns it, FC_NO_BLOCK (for good) once it has none.
template <typename Source>
int32_t FcNextObjectBlock(const Source &source, FcObjectWalk *walk) {
    if (walk->block == FC_NO_BLOCK) return FC_NO_BLOCK;
    int32_t next;
    if (walk->newVariant)
        next = walk->block < walk->last ? walk->block + 1 : FC_NO_BLOCK;
    else
        next = walk->left-- > 0 ? FcChainLink(source, walk->block) : FC_NO_BLOCK;
    walk->block = next >= 0 && next < walk->blocks ? next : FC_NO_BLOCK;
    return walk->block;
}
