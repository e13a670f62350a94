// data_stream.h: an object's content as one byte stream across its blocks, and the item and
// character framing that the width, field-definition and field-text readers decode.
#pragma once

#include "../interface/proc_block.h"

// Next byte of the current object (0 to 255), with the block heads stepped over.
uint8_t GetDataByte(ProcBlock *proc);

// One character of an item. A first byte of 0x80 or more is followed by an attribute byte, and
// by an extra byte when the attribute has 0x40.
struct DataChar {
    uint8_t value;   // the character after the attribute rule
    uint8_t attr;    // attribute byte; 0 for a plain character
    uint8_t extra;   // extra byte; 0 when there is none
    bool attributed;
};

enum {
    kAttrKeepHigh = 0x08, // the first byte keeps its high bit
    kAttrNameMark = 0x10, // form definition: the character belongs to a field name
    kAttrHasExtra = 0x40, // a third byte follows
    kExtraContinuation = 0x01,
    kLineBreak = 13,
};

// Takes one character and lowers *length by what it costs against the item length: one per
// byte, and in the new variant one more for a plain line break. With spaceFor80, an attributed
// 0x80 that does not keep its high bit reads as a space (the form definition's rule).
DataChar TakeChar(ProcBlock *proc, int32_t *length, bool spaceFor80 = false);

// Record item head: signed 16-bit big-endian length.
int16_t TakeRecordItemLength(ProcBlock *proc);

// Form and column-spec item head: the second byte is the length.
int32_t TakeShortItemLength(ProcBlock *proc);

inline bool IsPlainLineBreak(const DataChar &c)
{
    return !c.attributed && c.value == kLineBreak;
}
