// reader.h: the buffered reader every byte of the file comes through. Each refill asks the host
// for readSize bytes, chosen by the phase, so that scans touching only the first bytes of each
// block do not transfer whole buffers.
#pragma once

#include "../interface/proc_block.h"

enum {
    // What a byte or a refill answers past the end of the input (or after a failed read or
    // seek); a caller that keeps only the low eight bits sees 255. A word read wholly past the
    // end is -1 too, which is FC_NO_BLOCK.
    kEndOfInput = -1,
    // SeekInput's answer when the host's seek fails; 0 when it succeeds.
    kSeekFailed = -1,
};

// The refill size of each phase, set in readSize before the phase reads: the scans that look at
// the first bytes of each block ask for no more than those.
enum {
    kReadHeader = 64,          // the header, at the start of VwStreamOpen
    kReadRunScan = 4,          // new variant's structure scan: a block's marker and run count
    kReadChainWalk = 8,        // old variant's structure walk: a block's link words
    kReadMarkerSearch = 2,     // LocateRecord looking for the next record's marker
    kReadObject = kBufferSize, // an object's data: widths, field definitions, records
};

// Refills buffer at bufPos + filled; returns its first byte, or kEndOfInput.
int16_t FillBuffer(ProcBlock *proc);
// Next byte (0 to 255), or kEndOfInput.
int16_t GetInputByte(ProcBlock *proc);
void SkipInputByte(ProcBlock *proc);
// Little-endian word of two bytes, each cut to eight bits.
int16_t GetInputWord(ProcBlock *proc);
// Moves to offset, inside the buffer when it can; 0, or kSeekFailed when the host seek fails.
int16_t SeekInput(ProcBlock *proc, int32_t offset);
