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

// One character of an item. A first byte of 0x80 or more is followed by an attribute byte, and
// by an extra byte when the attribute has 0x40.
struct DataChar {
    uint8_t value; // the character after the attribute rule
    uint8_t attr;  // attribute byte; 0 for a plain character
    uint8_t extra; // extra byte; 0 when there is none
    bool attributed;
};

// Takes one character and lowers *length by what it costs against the item length: one per
// byte, and in the new variant one more for a plain line break. With spaceFor80, an attributed
// 0x80 that does not keep its high bit reads as a space (the form definition's rule).
DataChar TakeChar(ProcBlock *proc, int32_t *length, bool spaceFor80 = false);

// Form and column-spec item head: the second byte is the length.
int32_t TakeShortItemLength(ProcBlock *proc);

inline bool IsPlainLineBreak(const DataChar &c) { return !c.attributed && c.value == FC_LINE_BREAK; }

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

// Blank tracking, shared by the field-text reader (which stores a value) and the width reader
// (which measures one): blanks (spaces, and plain line breaks) before a value's first visible
// character are dropped, and a value ends where its trailing blanks begin. pos is the reader's
// own count (characters stored, columns measured) when a blank or a visible character is met.
struct BlankTrack {
    int32_t blankAt; // pos where the latest run of blanks began; meaningful while inBlank
    bool leading;    // no visible character met yet
    bool inBlank;    // the characters met last are blanks
};

inline void MeetVisible(BlankTrack *t) {
    t->leading = false;
    t->inBlank = false;
}

// A blank met once the value has begun (the caller tests leading: before it, blanks are dropped).
inline void MeetBlank(BlankTrack *t, int32_t pos) {
    if (!t->inBlank) {
        t->blankAt = pos;
        t->inBlank = true;
    }
}

// Where the value ends in the reader's count, given pos, the count after its last character.
inline int32_t ValueEnd(const BlankTrack &t, int32_t pos) { return t.inBlank ? t.blankAt : pos; }

// The fast path of both readers: takes the plain characters of a value from bytes[0] on, at
// most n of them, in one pass without a call per byte. It stops at the first byte that starts an
// attributed character or is a line break, which the reader then takes with TakeChar and its
// plain path. For a visible byte (0x21 to 0x7F) at k it calls takeVisible(k), which takes that
// byte and possibly more after it, ending after a visible one, and returns the index after the
// last it took. For a space once the value has begun it calls MeetBlank with pos() and then
// takeBlank(). Every other byte (a space before the value, a control character) is dropped.
// Returns how many bytes it took. Guarantee: the BlankTrack, and what the callbacks did, are
// exactly what the reader's plain path would leave after taking the same bytes one by one.
template <typename TakeVisible, typename TakeBlank, typename Pos>
inline int32_t ScanPlainRun(const uint8_t *bytes, int32_t n, BlankTrack *track, TakeVisible takeVisible,
                            TakeBlank takeBlank, Pos pos) {
    // A local copy, so that the state stays in registers rather than behind the pointer.
    BlankTrack t = *track;
    int32_t k = 0;
    while (k < n) {
        uint8_t c = bytes[k];
        if (c > 0x20 && c < FC_ATTRIBUTED) {
            k = takeVisible(k);
            MeetVisible(&t);
            continue;
        }
        if (c >= FC_ATTRIBUTED || c == FC_LINE_BREAK) break;
        if (c == ' ' && !t.leading) {
            MeetBlank(&t, pos());
            takeBlank();
        }
        ++k;
    }
    *track = t;
    return k;
}

// Record item head, byte by byte through GetDataByte.
int16_t TakeRecordItemLengthByBytes(ProcBlock *proc);

// Record item head: signed 16-bit big-endian length. Most heads lie wholly in the buffer and
// the block, and are taken in place; a record has one per field, so this stays inline.
inline int16_t TakeRecordItemLength(ProcBlock *proc) {
    int32_t available = 0;
    const uint8_t *bytes = BufferedDataBytes(proc, &available);
    if (available < 2) return TakeRecordItemLengthByBytes(proc);
    int16_t length = static_cast<int16_t>(bytes[0] * 256 + bytes[1]);
    DropDataBytes(proc, 2);
    return length;
}
