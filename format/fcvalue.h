// fcvalue.h: how a record item's characters become its value's text, in one place for the
// filter's field text and width pass and fcdb's whole values. Lines of a multi-line value are
// joined (a line break becomes a blank, or nothing after a hyphen), blanks before the first
// visible character are dropped, the value ends where its trailing blanks begin, and control
// characters are dropped. fcdb's kept lines (FcKeepChar) are the same but for the line breaks
// and control characters, which stay. Header-only, free of allocation and exceptions.
//
// Each reader is a sink that does its own thing with the characters the rule keeps:
//   void Visible(uint8_t c);  a visible character (above 0x20)
//   void Blank();             a blank inside the value (a space, or a joining line break)
//   int32_t Pos() const;      the reader's count so far (characters stored, columns measured)
//   bool AfterHyphen() const; whether the character kept last was a hyphen, so that a line
//                             break after it joins a divided word
#pragma once

#include <stdint.h>

#include "fcitems.h"

// The blanks of a value being read: those before its first visible character are dropped, and
// it ends where its latest run of blanks began. Starts as kFcValueStart.
struct FcBlanks {
    int32_t blankAt; // Pos() where the latest run of blanks began; meaningful while inBlank
    bool leading;    // no visible character met yet
    bool inBlank;    // the characters met last are blanks
};

inline constexpr FcBlanks kFcValueStart = {0, true, false};

inline void FcMeetVisible(FcBlanks *b) {
    b->leading = false;
    b->inBlank = false;
}

// A blank met once the value has begun (the caller tests leading: before it, blanks are dropped).
inline void FcMeetBlank(FcBlanks *b, int32_t pos) {
    if (!b->inBlank) {
        b->blankAt = pos;
        b->inBlank = true;
    }
}

// Where the value ends in the reader's count, given pos, the count after its last character.
inline int32_t FcValueEnd(const FcBlanks &b, int32_t pos) { return b.inBlank ? b.blankAt : pos; }

// The rule for one character.
template <typename Sink>
inline void FcCleanChar(const FcChar &c, FcBlanks *b, Sink &sink) {
    if (FcIsPlainLineBreak(c)) {
        if (!b->leading && !sink.AfterHyphen()) {
            FcMeetBlank(b, sink.Pos());
            sink.Blank();
        }
    } else if (c.value > 0x20) {
        sink.Visible(c.value);
        FcMeetVisible(b);
    } else if (c.value == 0x20 && !b->leading) {
        FcMeetBlank(b, sink.Pos());
        sink.Blank();
    }
    // Anything else (blanks before the value, control characters, an attributed line break) is
    // dropped.
}

// The rule for a run of plain characters that lie in place, bytes[0] to at most bytes[n - 1],
// in one pass without a call per byte. It stops at the first byte that starts an attributed
// character or is a line break, which the reader then takes with FcTakeChar and FcCleanChar.
// For a visible byte (0x21 to 0x7F) at k it calls takeVisible(k), which takes that byte and
// possibly more after it, ending after a visible one, and returns the index after the last it
// took (the sink's Visible is not called: takeVisible does the sink's work for all it took).
// For a space once the value has begun it calls FcMeetBlank with sink.Pos() and then
// sink.Blank(). Every other byte (a space before the value, a control character) is dropped.
// Returns how many bytes it took, each costing 1 against the item's length. Guarantee: the
// blanks, and what the sink and takeVisible did, are exactly what FcCleanChar would leave after
// taking the same bytes one by one.
template <typename TakeVisible, typename Sink>
inline int32_t FcCleanPlainRun(const uint8_t *bytes, int32_t n, FcBlanks *blanks, TakeVisible takeVisible, Sink &sink) {
    // A local copy, so that the state stays in registers rather than behind the pointer.
    FcBlanks b = *blanks;
    int32_t k = 0;
    while (k < n) {
        uint8_t c = bytes[k];
        if (c > 0x20 && c < FC_ATTRIBUTED) {
            k = takeVisible(k);
            FcMeetVisible(&b);
            continue;
        }
        if (c >= FC_ATTRIBUTED || c == FC_LINE_BREAK) break;
        if (c == ' ' && !b.leading) {
            FcMeetBlank(&b, sink.Pos());
            sink.Blank();
        }
        ++k;
    }
    *blanks = b;
    return k;
}

// Kept lines: the value as the item holds it, for the readers that give the data rather than a
// display text. A line break (plain, or attributed) stays a line break, and every other
// character below 0x20 (a tab, ...) stays as it is; only the blanks and line breaks before the
// first other character and after the last are dropped, as with joined lines. The sink has one
// more name:
//   void LineBreak();         a line break inside the value
template <typename Sink>
inline void FcKeepChar(const FcChar &c, FcBlanks *b, Sink &sink) {
    if (c.value == FC_LINE_BREAK || c.value == 0x20) {
        if (b->leading) return;
        FcMeetBlank(b, sink.Pos());
        if (c.value == FC_LINE_BREAK)
            sink.LineBreak();
        else
            sink.Blank();
        return;
    }
    sink.Visible(c.value);
    FcMeetVisible(b);
}

// The same for a run of plain characters in place, as FcCleanPlainRun takes them: it stops at
// the first byte that starts an attributed character or is a line break. For any other byte
// but a space at k it calls takeKept(k), which takes that byte and possibly more after it,
// none of them a line break, ending after one that is not a space, and returns the index after
// the last it took. Spaces go as in FcCleanPlainRun. Returns how many bytes it took.
template <typename TakeKept, typename Sink>
inline int32_t FcKeepPlainRun(const uint8_t *bytes, int32_t n, FcBlanks *blanks, TakeKept takeKept, Sink &sink) {
    FcBlanks b = *blanks;
    int32_t k = 0;
    while (k < n) {
        uint8_t c = bytes[k];
        if (c >= FC_ATTRIBUTED || c == FC_LINE_BREAK) break;
        if (c != ' ') {
            k = takeKept(k);
            FcMeetVisible(&b);
            continue;
        }
        if (!b.leading) {
            FcMeetBlank(&b, sink.Pos());
            sink.Blank();
        }
        ++k;
    }
    *blanks = b;
    return k;
}
