// fcchains.h: the walk over an old-variant file's chains, in one place for the filter's
// structure check and fcdb's account of why a file was refused. Header-only and free of
// allocation and exceptions, so the filter can use it; how a word is read and what stops the
// walk are the caller's, so fcdb need not link the filter's code to walk the same way.
#pragma once

#include <stdint.h>

#include "fcformat.h"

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
// calls follow this order exactly, so it must not change.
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
