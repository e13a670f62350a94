// fcvalue.h: how a record item's characters become its value's text, in one place for the
// filter's field text and width pass and fcdb's check of cut values. Lines of a multi-line value
// are joined (a line break becomes a blank, or nothing after a hyphen), blanks before the first
// visible character are dropped, the value ends where its trailing blanks begin, and control
// characters are dropped. Header-only, free of allocation and exceptions.
//
// One state (FcValue) and one rule for a character (FcCleanChar), fed by the slow path, one
// character at a time through FcTakeChar, and by one bulk scanner of the plain characters that
// lie in place (FcCleanRun). Each reader is a sink (see FcCleanRun) that keeps what the rule
// makes its own way: the filter stores the text, the width pass only counts, fcdb's check of cut
// values only looks at the count.
#pragma once

#include <bit>
#include <stdint.h>

#include "fcitems.h"
#include "fcwords.h"

// The value being cleaned: the state the rule moves on. count is the value's own length so far,
// which a sink that keeps fewer characters caps itself (the filter's text at 1024): the value it
// keeps ends at the smaller of FcValueEnd and its cap, whatever came after.
struct FcValue {
    int32_t count;   // characters of the value so far, blanks inside it included
    int32_t blankAt; // count where the latest run of blanks began; meaningful while inBlank
    bool leading;    // no visible character met yet: blanks are dropped
    bool inBlank;    // the characters met last are blanks
};

inline constexpr FcValue kFcValueStart = {0, 0, true, false};

// Where the value ends: before its trailing blanks.
inline int32_t FcValueEnd(const FcValue &v) { return v.inBlank ? v.blankAt : v.count; }

inline void FcMeetVisible(FcValue *v) {
    v->leading = false;
    v->inBlank = false;
}

// A blank once the value has begun: character number count is a space.
template <typename Sink>
inline void FcPutBlank(FcValue *v, Sink &sink) {
    if (!v->inBlank) {
        v->blankAt = v->count;
        v->inBlank = true;
    }
    sink.Put(v->count++, ' ');
}

// The rule for one character, however it was taken (the slow path: FcTakeChar).
template <typename Sink>
inline void FcCleanChar(FcValue *v, const FcChar &c, Sink &sink) {
    if (FcIsPlainLineBreak(c)) {
        if (!v->leading && !sink.AfterHyphen(v->count)) FcPutBlank(v, sink);
    } else if (c.value > 0x20) {
        sink.Put(v->count++, c.value);
        FcMeetVisible(v);
    } else if (c.value == 0x20 && !v->leading) {
        FcPutBlank(v, sink);
    }
    // Anything else (blanks before the value, control characters, an attributed line break) is
    // dropped.
}

// The bulk of a value once it has begun, from bytes[k] on: words of eight bytes while the item,
// the available bytes and the loadable ones hold eight more and the sink keeps eight more (or
// none, and they are passed over). A printable word is kept whole; a plain line break inside a
// word is taken by the rule, and any other byte ends the run. Inside the run the blanks are
// tracked only by where the last visible character ends: once the value has begun, that is
// where its trailing blanks begin. *left is the item's remaining length. Returns the offset
// after the bytes taken.
template <typename Sink>
[[gnu::always_inline]] inline int32_t FcCleanWholeWords(FcValue *v, const uint8_t *bytes, int32_t k, int32_t available,
                                                        int32_t loadable, int32_t *left, int32_t extraLineBreakCost,
                                                        Sink &sink) {
    int32_t count = v->count;
    int32_t visibleEnd = v->inBlank ? v->blankAt : count;
    int32_t itemEnd = k + *left; // where the item's bytes end while no line break costs more
    const int32_t limit = available < loadable ? available : loadable;
    for (;;) {
        int32_t end = itemEnd < limit ? itemEnd : limit;
        int32_t room = sink.Room(count);
        if (room < 8 && room != 0) break;
        // Whole printable words, the common case, with nothing else to decide. The highest
        // non-blank byte m of a word ends the visible part after m + 1 = 8 - clz / 8 bytes.
        if (room != 0) {
            int32_t words = (end - k) / 8 < room / 8 ? (end - k) / 8 : room / 8;
            for (; words > 0; --words) {
                uint64_t w = LoadWord8(bytes + k);
                if (OutsideMask8(w, 0x20) != 0) break;
                sink.PutWhole(count, w);
                uint64_t nonBlank = NonBlankMask8(w);
                if (nonBlank != 0) visibleEnd = count + 8 - std::countl_zero(nonBlank) / 8;
                count += 8;
                k += 8;
            }
            room = sink.Room(count);
        } else {
            for (; end - k >= 8; k += 8) {
                uint64_t w = LoadWord8(bytes + k);
                if (OutsideMask8(w, 0x20) != 0) break;
                uint64_t nonBlank = NonBlankMask8(w);
                if (nonBlank != 0) visibleEnd = count + 8 - std::countl_zero(nonBlank) / 8;
                count += 8;
            }
        }
        if (end - k < 8 || (room < 8 && room != 0)) break;
        // A word that is not wholly printable: its printable bytes, then a line break goes on.
        uint64_t w = LoadWord8(bytes + k);
        int32_t printable = PrintablePrefix8(w);
        if (room != 0 && printable > 0) sink.PutWord(count, bytes + k, printable);
        uint64_t nonBlank = NonBlankMask8(w) & LowBytes8(printable);
        if (nonBlank != 0) visibleEnd = count + 8 - std::countl_zero(nonBlank) / 8;
        count += printable;
        k += printable;
        if (bytes[k] != FC_LINE_BREAK) break;
        ++k;
        itemEnd -= extraLineBreakCost;
        // A line break after a hyphen joins the divided word.
        if (!sink.AfterHyphen(count)) sink.Put(count++, ' ');
    }
    *left = itemEnd - k;
    v->count = count;
    v->inBlank = visibleEnd < count;
    if (v->inBlank) v->blankAt = visibleEnd;
    return k;
}

// The rule for the plain characters that lie in place, bytes[0] to at most bytes[available - 1]
// and at most *length of them, in one pass without a call per byte: printable ones eight at a
// time while loadable (at least available) bytes from bytes[0] may be read, the rest one by one.
// Stops at an attributed character, which the reader then takes with FcTakeChar and
// FcCleanChar, and where the available bytes or the item end. Lowers *length by what it took
// costs and returns how many bytes it took. Guarantee: the value and what the sink kept are
// what FcCleanChar would leave after taking the same characters one by one.
//
// The sink keeps the characters the rule makes, numbered from 0 by the value's count:
//   void Put(int32_t at, uint8_t c);      character at is c (a visible one, or ' ' for a blank)
//   void PutWord(int32_t at, const uint8_t *p, int32_t n);
//                                         characters at to at + n - 1 are p[0] to p[n - 1]
//                                         (printable ones); 8 bytes may be read at p
//   void PutWhole(int32_t at, uint64_t w);  characters at to at + 7 are the 8 printable bytes of
//                                         w (first byte lowest); Room allows them
//   int32_t Room(int32_t at) const;       how many characters from at on it keeps (0 once full)
//   bool AfterHyphen(int32_t at) const;   whether the character it kept last before at is '-'
template <typename Sink>
[[gnu::always_inline]] inline int32_t FcCleanRun(FcValue *value, const uint8_t *bytes, int32_t available,
                                                 int32_t loadable, bool newVariant, int32_t *length, Sink &sink) {
    // Locals, not the state through its pointer: the sink's stores may alias anything. Always
    // inlined, so that the sink's members stay in registers too.
    FcValue v = *value;
    int32_t left = *length;
    const int32_t lineBreakCost = newVariant ? 2 : 1;
    int32_t k = 0;
    for (;;) {
        int32_t span = available - k < left ? available - k : left;
        if (span <= 0) break;
        if (!kWordsStartWithFirstByte || loadable - k < 8) {
            // The last bytes that may be read, one by one.
            uint8_t c = bytes[k];
            if (c >= FC_ATTRIBUTED) break;
            ++k;
            if (c == FC_LINE_BREAK) {
                left -= lineBreakCost;
                if (!v.leading && !sink.AfterHyphen(v.count)) FcPutBlank(&v, sink);
                continue;
            }
            --left;
            if (c > 0x20) {
                sink.Put(v.count++, c);
                FcMeetVisible(&v);
            } else if (c == ' ' && !v.leading) {
                FcPutBlank(&v, sink);
            }
            continue;
        }
        if (!v.leading) {
            k = FcCleanWholeWords(&v, bytes, k, available, loadable, &left, lineBreakCost - 1, sink);
            span = available - k < left ? available - k : left;
            if (span <= 0 || loadable - k < 8) continue;
        }
        uint64_t x = LoadWord8(bytes + k);
        int32_t take = span < 8 ? span : 8;
        int32_t printable = PrintablePrefix8(x);
        if (printable > take) printable = take;
        uint64_t nonBlank = NonBlankMask8(x) & LowBytes8(printable);
        // Before the value begins its blanks are dropped; it begins at the first visible byte.
        int32_t from = 0;
        if (v.leading && nonBlank != 0) {
            from = std::countr_zero(nonBlank) / 8;
            v.leading = false;
        }
        if (!v.leading && printable > from) {
            // Everything from the first visible byte on is kept as it stands, blanks inside
            // the value too.
            if (from == 0) {
                sink.PutWord(v.count, bytes + k, printable);
            } else {
                for (int32_t b = from; b < printable; ++b) sink.Put(v.count + (b - from), bytes[k + b]);
            }
            if (nonBlank == 0) {
                if (!v.inBlank) {
                    v.blankAt = v.count;
                    v.inBlank = true;
                }
            } else {
                int32_t last = (63 - std::countl_zero(nonBlank)) / 8;
                v.inBlank = last < printable - 1;
                if (v.inBlank) v.blankAt = v.count + (last - from) + 1;
            }
            v.count += printable - from;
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
        if (!v.leading && !sink.AfterHyphen(v.count)) FcPutBlank(&v, sink);
    }
    *value = v;
    *length = left;
    return k;
}
