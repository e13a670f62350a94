// field_text.cpp: turning one record item into display text for the host: the value rule of
// fcvalue.h (lines joined, blanks around the value dropped), its first 1024 characters stored
// and sent in pieces of 128.
#include <string.h>

#include "../interface/so_calls.h"
#include "data_stream.h"
#include "database.h"
#include "fcvalue.h"
#include "fcwords.h"

enum { kPieceSize = 128 };

// A value of more than one piece: the first and then the rest.
static void DeliverPieces(ProcBlock *proc, int32_t length) {
    SoCallText(proc, SO_TEXT, proc->text, kPieceSize, 1);
    for (int32_t offset = kPieceSize; offset < length; offset += kPieceSize) {
        int32_t rest = length - offset;
        if (rest > kPieceSize)
            SoCallText(proc, SO_TEXT_MORE, proc->text + offset, kPieceSize, 1);
        else
            SoCallText(proc, SO_TEXT_MORE, proc->text + offset, rest, 0);
    }
}

// Nearly every value is one piece, sent from here without a further call.
static inline void Deliver(ProcBlock *proc, int32_t length) {
    if (length <= kPieceSize)
        SoCallText(proc, SO_TEXT, proc->text, length, 0);
    else
        DeliverPieces(proc, length);
}

// The text being stored, as a sink of the value rule (fcvalue.h): the first kTextMax characters
// of the value are kept.
struct TextSink {
    char *text;
    void Put(int32_t at, uint8_t c) {
        if (at < kTextMax) text[at] = static_cast<char>(c);
    }
    // A whole word is copied when the text has room for it: what lies past the printable bytes
    // is overwritten by what follows or lies past the end.
    void PutWord(int32_t at, const uint8_t *p, int32_t n) {
        if (kTextMax - at >= 8)
            memcpy(text + at, p, 8);
        else if (at < kTextMax)
            memcpy(text + at, p, static_cast<size_t>(n < kTextMax - at ? n : kTextMax - at));
    }
    void PutWhole(int32_t at, uint64_t w) { memcpy(text + at, &w, 8); }
    int32_t Room(int32_t at) const { return at < kTextMax ? kTextMax - at : 0; }
    bool AfterHyphen(int32_t at) const { return text[(at < kTextMax ? at : kTextMax) - 1] == '-'; }
};

// The common item: all of it in bytes (the buffer and the current block) and nothing but
// printable characters. Its text is those bytes without the blanks around them, which one test
// of the whole item and one copy give; true when the item was such and has been delivered.
// Anything else is left untouched for the value rule's path. The one fast path beside the rule:
// without it a Read of short values costs about twice the instructions.
static bool PutPrintableItem(ProcBlock *proc, const uint8_t *bytes, int32_t length) {
    int32_t k = 0;
    if (kWordsStartWithFirstByte) {
        for (; length - k >= 8; k += 8)
            if (OutsideMask8(LoadWord8(bytes + k), 0x20) != 0) return false;
        // The last bytes of the item in one more word when the buffer holds eight bytes there.
        if (k < length && proc->reader.remaining - k >= 8) {
            if ((OutsideMask8(LoadWord8(bytes + k), 0x20) & LowBytes8(length - k)) != 0) return false;
            k = length;
        }
    }
    for (; k < length; ++k)
        if (bytes[k] < 0x20 || bytes[k] >= FC_ATTRIBUTED) return false;
    int32_t start = 0;
    int32_t end = length;
    if (length > 0 && (bytes[0] == ' ' || bytes[length - 1] == ' ')) {
        while (start < end && bytes[start] == ' ') ++start;
        while (end > start && bytes[end - 1] == ' ') --end;
    }
    // A short value is copied as sixteen bytes when the buffer holds them (what lies past its
    // end is overwritten by the terminator or lies past it): a fixed-size copy is two moves.
    int32_t n = end - start;
    if (n <= 16 && proc->reader.remaining - start >= 16)
        memcpy(proc->text, bytes + start, 16);
    else
        memcpy(proc->text, bytes + start, static_cast<size_t>(n));
    proc->text[n] = '\0';
    DropDataBytes(proc, length);
    Deliver(proc, n);
    return true;
}

// Any other item: runs of plain characters in place, everything else one character at a time;
// bytes and available as BufferedDataBytes offered them after the head. Kept out of line, so
// that the common item's path stays short.
[[gnu::noinline]] static void PutItemText(ProcBlock *proc, const uint8_t *bytes, int32_t available, int32_t length) {
    FcValue value = kFcValueStart;
    TextSink sink = {proc->text};
    const bool newVariant = proc->layout.newVariant != 0;
    while (length > 0) {
        DropDataBytes(proc, FcCleanRun(&value, bytes, available, proc->reader.remaining, newVariant, &length, sink));
        if (length <= 0) break;
        // At the end of a block the next one's bytes are taken in runs too; at the end of the
        // object the slow path finds what GetDataByte answers there.
        if (proc->data.blockPos % FC_BLOCK_SIZE != 0 || !StepToNextBlock(proc))
            FcCleanChar(&value, TakeChar(proc, &length), sink);
        bytes = BufferedDataBytes(proc, &available);
    }
    int32_t end = FcValueEnd(value);
    if (end > kTextMax) end = kTextMax;
    proc->text[end] = '\0';
    Deliver(proc, end);
}

int16_t PutFieldText(ProcBlock *proc) {
    // The head and the item's bytes usually come from the same buffered bytes, looked up once.
    int32_t available = 0;
    const uint8_t *bytes = BufferedDataBytes(proc, &available);
    int32_t length;
    if (available >= 2) {
        length = FcRecordItemLength(bytes[0], bytes[1]);
        DropDataBytes(proc, 2);
        bytes += 2;
        available -= 2;
    } else {
        length = TakeRecordItemLengthByBytes(proc);
        bytes = BufferedDataBytes(proc, &available);
    }
    // An item always fits in the text when it fits in one block.
    if (length < 0 || length > available || !PutPrintableItem(proc, bytes, length))
        PutItemText(proc, bytes, available, length);
    return 0;
}
