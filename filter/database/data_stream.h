// data_stream.h: an object's content as one byte stream across its blocks, and the item and
// character framing that the width, field-definition and field-text readers decode.
#pragma once

#include "../interface/proc_block.h"

enum {
    // What GetDataByte delivers once the object has no more bytes (its run or chain has ended)
    // and at the end of the input: kEndOfInput cut to eight bits.
    kEndOfData = 255,
};

// Next byte of the current object (0 to 255), with the block heads stepped over.
uint8_t GetDataByte(ProcBlock *proc);

// Old variant: a reader positioning the stream at an object's first block (curBlock) calls this,
// so that the object's data ends where its chain comes round to a block it already passed.
void StartChain(ProcBlock *proc);

// One character of an item. A first byte of 0x80 or more is followed by an attribute byte, and
// by an extra byte when the attribute has 0x40.
struct DataChar {
    uint8_t value;   // the character after the attribute rule
    uint8_t attr;    // attribute byte; 0 for a plain character
    uint8_t extra;   // extra byte; 0 when there is none
    bool attributed;
};

// Takes one character and lowers *length by what it costs against the item length: one per
// byte, and in the new variant one more for a plain line break. With spaceFor80, an attributed
// 0x80 that does not keep its high bit reads as a space (the form definition's rule).
DataChar TakeChar(ProcBlock *proc, int32_t *length, bool spaceFor80 = false);

// Form and column-spec item head: the second byte is the length.
int32_t TakeShortItemLength(ProcBlock *proc);

inline bool IsPlainLineBreak(const DataChar &c)
{
    return !c.attributed && c.value == FC_LINE_BREAK;
}

// The bytes of the current block that are already in the buffer, in stream order: as many as
// GetDataByte would deliver one by one without stepping to another block or calling the host.
// Readers that take long runs of plain characters use them in place and then DropDataBytes.
inline const uint8_t *BufferedDataBytes(const ProcBlock *proc, int32_t *count)
{
    // Taken as unsigned 16-bit, the remainder is what is left to the next multiple of 128, the
    // point where GetDataByte steps to the next block, for any blockPos.
    int32_t inBlock = static_cast<uint16_t>(proc->blockPos) % FC_BLOCK_SIZE;
    inBlock = inBlock == 0 ? 0 : FC_BLOCK_SIZE - inBlock;
    int32_t inBuffer = proc->remaining > 0 ? proc->remaining : 0;
    *count = inBlock < inBuffer ? inBlock : inBuffer;
    return proc->cursor;
}

// Consumes n of the bytes BufferedDataBytes offered, exactly as n GetDataByte calls would.
inline void DropDataBytes(ProcBlock *proc, int32_t n)
{
    proc->cursor += n;
    proc->remaining = static_cast<int16_t>(proc->remaining - n);
    proc->blockPos = static_cast<int16_t>(proc->blockPos + n);
}

// Record item head, byte by byte through GetDataByte.
int16_t TakeRecordItemLengthByBytes(ProcBlock *proc);

// Record item head: signed 16-bit big-endian length. Most heads lie wholly in the buffer and
// the block, and are taken in place; a record has one per field, so this stays inline.
inline int16_t TakeRecordItemLength(ProcBlock *proc)
{
    int32_t available = 0;
    const uint8_t *bytes = BufferedDataBytes(proc, &available);
    if (available < 2)
        return TakeRecordItemLengthByBytes(proc);
    int16_t length = static_cast<int16_t>(bytes[0] * 256 + bytes[1]);
    DropDataBytes(proc, 2);
    return length;
}
