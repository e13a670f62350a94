// field_text.cpp: turning one record item into display text for the host. Lines of a multi-line
// value are joined (a line break becomes a space, or nothing after a hyphen), blanks around the
// value are dropped, and the value is cut at 1024 characters and sent in pieces of 128.
#include <string.h>

#include <bit>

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

// The text being stored, as a sink of the value rule (fcvalue.h): everything past kTextMax
// characters is dropped.
struct TextSink {
    char *text;
    int32_t i; // characters stored
    void Visible(uint8_t c) {
        if (i < kTextMax) text[i++] = static_cast<char>(c);
    }
    void Blank() {
        if (i < kTextMax) text[i++] = ' ';
    }
    int32_t Pos() const { return i; }
    bool AfterHyphen() const { return text[i - 1] == '-'; }
};

// Where the cleaned text stands while an item is read.
struct TextState {
    int32_t i; // characters stored
    FcBlanks blank;
};

// The bulk of a long value once it has begun, from bytes[k] on: words of eight bytes while the
// item, the available bytes and the buffer hold eight more and the text has room for eight (or
// is full, and they are passed over). A printable word is stored whole; a plain line break
// inside a word is taken as TakeOneChar takes it, and any other byte ends the run. Inside the
// run the blanks are tracked only by where the last visible character ends: once the value has
// begun, that is where its trailing blanks begin. *left is the item's remaining length, a line
// break costing 1 + extraLineBreakCost. Returns the offset after the bytes taken.
static int32_t TakeWholeWords(char *text, int32_t *at, FcBlanks *t, const uint8_t *bytes, int32_t k, int32_t available,
                              int32_t inBuffer, int32_t *left, int32_t extraLineBreakCost) {
    int32_t i = *at;
    int32_t visibleEnd = t->inBlank ? t->blankAt : i;
    int32_t itemEnd = k + *left; // where the item's bytes end while no line break costs more
    const int32_t limit = available < inBuffer ? available : inBuffer;
    for (;;) {
        int32_t end = itemEnd < limit ? itemEnd : limit;
        const bool store = kTextMax - i >= 8;
        if (!store && i != kTextMax) break;
        // Whole printable words, the common case, with nothing else to decide. The highest
        // non-blank byte m of a word ends the visible part after m + 1 = 8 - clz / 8 bytes.
        if (store) {
            int32_t words = (end - k) / 8 < (kTextMax - i) / 8 ? (end - k) / 8 : (kTextMax - i) / 8;
            for (; words > 0; --words) {
                uint64_t w = LoadWord8(bytes + k);
                if (OutsideMask8(w, 0x20) != 0) break;
                memcpy(text + i, &w, 8);
                uint64_t nonBlank = NonBlankMask8(w);
                if (nonBlank != 0) visibleEnd = i + 8 - std::countl_zero(nonBlank) / 8;
                i += 8;
                k += 8;
            }
        } else {
            for (; end - k >= 8; k += 8) {
                uint64_t w = LoadWord8(bytes + k);
                if (OutsideMask8(w, 0x20) != 0) break;
                if (NonBlankMask8(w) != 0) visibleEnd = kTextMax;
            }
        }
        if (end - k < 8 || (kTextMax - i < 8 && i != kTextMax)) break;
        // A word that is not wholly printable: its printable bytes, then a line break goes on.
        uint64_t w = LoadWord8(bytes + k);
        const bool stored = kTextMax - i >= 8;
        if (stored) memcpy(text + i, &w, 8);
        int32_t printable = PrintablePrefix8(w);
        uint64_t nonBlank = NonBlankMask8(w) & LowBytes8(printable);
        if (nonBlank != 0) visibleEnd = stored ? i + 8 - std::countl_zero(nonBlank) / 8 : kTextMax;
        if (stored) i += printable;
        k += printable;
        if (bytes[k] != FC_LINE_BREAK) break;
        ++k;
        itemEnd -= extraLineBreakCost;
        // A line break after a hyphen joins the divided word.
        if (text[i - 1] != '-' && i < kTextMax) text[i++] = ' ';
    }
    *left = itemEnd - k;
    *at = i;
    t->inBlank = visibleEnd < i;
    if (t->inBlank) t->blankAt = visibleEnd;
    return k;
}

// Takes the item's bytes eight at a time while eight of them lie in the buffer: the printable
// ones (visible characters and blanks) in one step, and between steps the plain line breaks and
// control characters, as TakeOneChar would take them one by one. Stops at an attributed
// character, at the end of bytes (the available bytes BufferedDataBytes offered), where the
// item ends, and near the end of the buffer. Lowers *length by what it took costs (a line break
// costs 2 in the new variant) and returns how many bytes it took (and dropped).
static int32_t TakePrintableWords(ProcBlock *proc, const uint8_t *bytes, int32_t available, int32_t *length,
                                  TextState *s) {
    // Locals, not the state through its pointer: the stores into text may alias anything.
    char *text = proc->text;
    int32_t i = s->i;
    FcBlanks t = s->blank;
    int32_t left = *length;
    // Words may be loaded as far as the buffer holds bytes; only the item's bytes in the block
    // (span) are taken.
    const int32_t inBuffer = proc->reader.remaining;
    const int32_t lineBreakCost = proc->layout.newVariant ? 2 : 1;
    int32_t k = 0;
    for (;;) {
        int32_t span = available - k < left ? available - k : left;
        if (span <= 0 || inBuffer - k < 8) break;
        if (!t.leading) {
            k = TakeWholeWords(text, &i, &t, bytes, k, available, inBuffer, &left, lineBreakCost - 1);
            span = available - k < left ? available - k : left;
            if (span <= 0 || inBuffer - k < 8) break;
        }
        uint64_t x = LoadWord8(bytes + k);
        int32_t take = span < 8 ? span : 8;
        int32_t printable = PrintablePrefix8(x);
        if (printable > take) printable = take;
        uint64_t nonBlank = NonBlankMask8(x) & LowBytes8(printable);
        // Before the value begins its blanks are dropped; it begins at the first visible byte.
        int32_t from = 0;
        if (t.leading && nonBlank != 0) {
            from = std::countr_zero(nonBlank) / 8;
            t.leading = false;
        }
        if (!t.leading && printable > from) {
            // Everything from the first visible byte on is stored as it stands, blanks inside
            // the value too. A whole word is copied when the text has room for it: what lies
            // past the printable bytes is overwritten by what follows or lies past the end.
            int32_t room = kTextMax - i;
            int32_t stored = printable - from;
            if (room >= 8 && from == 0)
                memcpy(text + i, bytes + k, 8);
            else if (room > 0)
                memcpy(text + i, bytes + k + from, static_cast<size_t>(stored < room ? stored : room));
            if (nonBlank == 0) {
                FcMeetBlank(&t, i);
            } else {
                int32_t last = (63 - std::countl_zero(nonBlank)) / 8;
                t.inBlank = false;
                if (last < printable - 1) {
                    // The value's count stops at the text's end, as Store's does.
                    int32_t blankAt = i + (last - from) + 1;
                    FcMeetBlank(&t, blankAt < kTextMax ? blankAt : kTextMax);
                }
            }
            i = stored < room ? i + stored : kTextMax;
        }
        k += printable;
        left -= printable;
        if (printable == take) continue;
        // bytes[k] lies in the item and is not printable.
        uint8_t c = bytes[k];
        if (c >= FC_ATTRIBUTED) break;
        ++k;
        if (c != FC_LINE_BREAK) {
            --left; // a control character is dropped
            continue;
        }
        left -= lineBreakCost;
        // A line break after a hyphen joins the divided word; before the value it is dropped.
        if (!t.leading && text[i - 1] != '-') {
            FcMeetBlank(&t, i);
            if (i < kTextMax) text[i++] = ' ';
        }
    }
    s->i = i;
    s->blank = t;
    *length = left;
    DropDataBytes(proc, k);
    return k;
}

// Takes the plain characters other than line breaks from bytes, the available bytes that
// BufferedDataBytes offered, at most *length of them, in one pass without a call per byte;
// stops at the first byte that starts an attributed character or is a line break, which
// TakeChar then takes. Lowers *length by what it took. The text comes out as TakeChar's
// character by character handling would make it.
static void TakePlainRun(ProcBlock *proc, const uint8_t *bytes, int32_t available, int32_t *length, TextState *s) {
    if (kWordsStartWithFirstByte) {
        int32_t words = TakePrintableWords(proc, bytes, available, length, s);
        bytes += words;
        available -= words;
    }
    int32_t n = available < *length ? available : *length;
    // What is left (the last bytes of the buffer, or everything where words are not used) goes
    // byte by byte.
    TextSink sink = {proc->text, s->i};
    int32_t took = FcCleanPlainRun(
        bytes, n, &s->blank,
        [&](int32_t at) {
            sink.Visible(bytes[at]);
            return at + 1;
        },
        sink);
    s->i = sink.i;
    DropDataBytes(proc, took);
    *length -= took;
}

// Takes one character the slow way: whatever TakePlainRun left, a line break, an attributed
// character, or the first byte after a block head or a refill.
static void TakeOneChar(ProcBlock *proc, int32_t *length, TextState *s) {
    TextSink sink = {proc->text, s->i};
    FcCleanChar(TakeChar(proc, length), &s->blank, sink);
    s->i = sink.i;
}

// The common item: all of it in bytes (the buffer and the current block) and nothing but
// printable characters. Its text is those bytes without the blanks around them, which one test
// of the whole item and one copy give; true when the item was such and has been delivered.
// Anything else is left untouched for the character by character path.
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

// The next common item, European text: all of it in bytes, printable characters and attributed
// ones (an accented letter is stored as one), and no line break or control character. Each
// character is kept as the value rule keeps it (an attributed one's value: visible, a blank, or
// dropped below the blank), and the blanks around the value are trimmed at the end, which is
// what the rule leaves: inside the value every blank is kept. An attributed character must end
// inside the item; anything else returns false with nothing taken, for PutItemText.
[[gnu::noinline]] static bool PutAttributedItem(ProcBlock *proc, const uint8_t *bytes, int32_t length) {
    char *text = proc->text;
    // The item lies in one block, so the text (at most its length) has room for a word past it.
    int32_t n = 0;
    int32_t k = 0;
    const int32_t inBuffer = proc->reader.remaining;
    while (k < length) {
        if (kWordsStartWithFirstByte && inBuffer - k >= 8) {
            // A word's printable bytes in one step; what is stored past them is overwritten.
            const uint64_t w = LoadWord8(bytes + k);
            memcpy(text + n, &w, 8);
            int32_t printable = PrintablePrefix8(w);
            if (printable > length - k) printable = length - k;
            n += printable;
            k += printable;
            if (printable == 8 || k == length) continue;
        }
        const uint8_t c = bytes[k];
        if (c < FC_ATTRIBUTED) {
            if (c < 0x20) return false;
            text[n++] = static_cast<char>(c);
            ++k;
            continue;
        }
        if (length - k < 2) return false;
        const uint8_t attr = bytes[k + 1];
        const int32_t cost = (attr & FC_ATTR_HAS_EXTRA) ? 3 : 2;
        if (length - k < cost) return false;
        const uint8_t value = (attr & FC_ATTR_KEEP_HIGH) ? c : static_cast<uint8_t>(c & ~FC_ATTRIBUTED);
        if (value >= 0x20) text[n++] = static_cast<char>(value);
        k += cost;
    }
    int32_t start = 0;
    int32_t end = n;
    while (start < end && text[start] == ' ') ++start;
    while (end > start && text[end - 1] == ' ') --end;
    if (start > 0) memmove(text, text + start, static_cast<size_t>(end - start));
    n = end - start;
    text[n] = '\0';
    DropDataBytes(proc, length);
    Deliver(proc, n);
    return true;
}

// Any other item, character by character where it must and in runs where it can; bytes and
// available as BufferedDataBytes offered them after the head. Kept out of line, so that the
// common item's path stays short.
[[gnu::noinline]] static void PutItemText(ProcBlock *proc, const uint8_t *bytes, int32_t available, int32_t length) {
    TextState s = {0, kFcValueStart};
    while (length > 0) {
        TakePlainRun(proc, bytes, available, &length, &s);
        if (length <= 0) break;
        // At the end of a block the next one's bytes are taken in runs too; at the end of the
        // object TakeOneChar finds what GetDataByte answers there.
        if (proc->data.blockPos % FC_BLOCK_SIZE != 0 || !StepToNextBlock(proc)) TakeOneChar(proc, &length, &s);
        bytes = BufferedDataBytes(proc, &available);
    }
    int32_t end = FcValueEnd(s.blank, s.i);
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
    if (length < 0 || length > available ||
        (!PutPrintableItem(proc, bytes, length) && !PutAttributedItem(proc, bytes, length)))
        PutItemText(proc, bytes, available, length);
    return 0;
}
