// data_stream.h: an object's content as one byte stream across its blocks, and the item and
// character framing that the width, field-definition and field-text readers decode.
#pragma once

#include "../interface/proc_block.h"
#include "fcitems.h"

enum {
    // What GetDataByte delivers once the object has no more bytes (its run or chain has ended)
    // and at the end of the input: kEndOfInput cut to eight bits.
    kEndOfData = 255,
};

// Next byte of the current object (0 to 255), with the block heads stepped over.
uint8_t GetDataByte(ProcBlock *proc);

// Once the current block is used up (blockPos at a multiple of the block size): steps to the
// object's next block and past its head, as GetDataByte does before it takes that block's first
// byte, with the same host calls. False, with no host call, when the object has no more bytes;
// every further step or GetDataByte then finds the same.
bool StepToNextBlock(ProcBlock *proc);

// How the input comes to an object's first data byte from the start of its first block. Each
// reader has always come its own way, and the way decides its host calls.
enum ObjectApproach {
    kSeekToData,    // straight to the data; the block's head is not read (column-spec object)
    kLinkThenSeek,  // the link word, then a seek to the data (form definition)
    kReadHeadWords, // the link word and the next record's block, read on to the data (records)
};

// Starts the data stream at an object: the object's first block starts at byte offset at (a
// record read at a host's offset may start anywhere in it), its data dataStart bytes in
// (FC_RECORD_DATA, FC_FORM_DATA or FC_SPEC_DATA; kReadHeadWords needs FC_RECORD_DATA, where the
// two words end). Sets the refill size for object data, the block, the link word (and with
// kReadHeadWords nextRecord) as the approach reads them, and the old chain's loop guard; the
// next GetDataByte delivers the object's first data byte. Every reader starts here.
void StartObject(ProcBlock *proc, int32_t at, int16_t dataStart, ObjectApproach approach);

// The data stream as a byte source for the format's item and character rules (fcitems.h).
struct DataSource {
    ProcBlock *proc;
    uint8_t NextByte() { return GetDataByte(proc); }
    bool NewVariant() const { return proc->layout.newVariant != 0; }
};

// FcTakeChar over the data stream: one character, *length lowered by what it costs.
FcChar TakeChar(ProcBlock *proc, int32_t *length, bool spaceFor80 = false);

// Form and column-spec item head: the second byte is the length.
int32_t TakeShortItemLength(ProcBlock *proc);

// The bytes of the current block that are already in the buffer, in stream order: as many as
// GetDataByte would deliver one by one without stepping to another block or calling the host.
// Readers that take long runs of plain characters use them in place and then DropDataBytes.
inline const uint8_t *BufferedDataBytes(const ProcBlock *proc, int32_t *count) {
    // Taken as unsigned 16-bit, the remainder is what is left to the next multiple of 128, the
    // point where GetDataByte steps to the next block, for any blockPos.
    int32_t inBlock = static_cast<uint16_t>(proc->data.blockPos) % FC_BLOCK_SIZE;
    inBlock = inBlock == 0 ? 0 : FC_BLOCK_SIZE - inBlock;
    int32_t inBuffer = proc->reader.remaining > 0 ? proc->reader.remaining : 0;
    *count = inBlock < inBuffer ? inBlock : inBuffer;
    return proc->reader.cursor;
}

// Consumes n of the bytes BufferedDataBytes offered, exactly as n GetDataByte calls would.
inline void DropDataBytes(ProcBlock *proc, int32_t n) {
    proc->reader.cursor += n;
    proc->reader.remaining = static_cast<int16_t>(proc->reader.remaining - n);
    proc->data.blockPos = static_cast<int16_t>(proc->data.blockPos + n);
}

// Record item head, byte by byte through GetDataByte.
int16_t TakeRecordItemLengthByBytes(ProcBlock *proc);

// Record item head: signed 16-bit big-endian length. Most heads lie wholly in the buffer and
// the block, and are taken in place; a record has one per field, so this stays inline.
inline int16_t TakeRecordItemLength(ProcBlock *proc) {
    int32_t available = 0;
    const uint8_t *bytes = BufferedDataBytes(proc, &available);
    if (available < 2) return TakeRecordItemLengthByBytes(proc);
    int16_t length = FcRecordItemLength(bytes[0], bytes[1]);
    DropDataBytes(proc, 2);
    return length;
}
