// fcitems.h: the items and characters of an object's data, in one place for the filter's readers
// and fcdb's own. Header-only and free of allocation and exceptions, so the filter can use it.
// Every rule is a template over a byte source, so each reader keeps its own way of getting bytes
// (the filter through the host's input, fcdb from the file in memory) and both take the same
// characters from them.
//
// A byte source is any type with
//   uint8_t NextByte();      the object's next data byte, its block heads stepped over (what a
//                            source answers past the object's end is its own: 255 for both)
//   bool NewVariant() const; the file's variant, in which a plain line break counts 2
#pragma once

#include <stdint.h>

#include "fcformat.h"

// One character of an item: a plain byte, or an attributed one with its attribute byte and,
// when the attribute has FC_ATTR_HAS_EXTRA, its extra byte.
struct FcChar {
    uint8_t value; // the character after the attribute rule
    uint8_t attr;  // attribute byte; 0 for a plain character
    uint8_t extra; // extra byte; 0 when there is none
    bool attributed;
};

// Takes one character and lowers *length by what it costs against the item's length: one per
// byte, and in the new variant one more for a plain line break. An attributed character keeps
// its first byte's high bit only with FC_ATTR_KEEP_HIGH. With spaceFor80 an attributed 0x80
// without it reads as a space: the form definition's rule (its items use 0x80 for blank layout).
template <typename Source>
inline FcChar FcTakeChar(Source &source, int32_t *length, bool spaceFor80 = false) {
    FcChar c = {};
    uint8_t first = source.NextByte();
    --*length;
    if (first < FC_ATTRIBUTED) {
        c.value = first;
        if (first == FC_LINE_BREAK && source.NewVariant()) --*length;
        return c;
    }
    c.attributed = true;
    c.attr = source.NextByte();
    --*length;
    if (c.attr & FC_ATTR_HAS_EXTRA) {
        c.extra = source.NextByte();
        --*length;
    }
    if (c.attr & FC_ATTR_KEEP_HIGH)
        c.value = first;
    else if (first == FC_ATTRIBUTED && spaceFor80)
        c.value = ' ';
    else
        c.value = static_cast<uint8_t>(first & ~FC_ATTRIBUTED);
    return c;
}

inline bool FcIsPlainLineBreak(const FcChar &c) { return !c.attributed && c.value == FC_LINE_BREAK; }

// What a plain byte costs against an item's length: a line break counts 2 in the new variant.
inline int32_t FcPlainCost(uint8_t byte, bool newVariant) { return byte == FC_LINE_BREAK && newVariant ? 2 : 1; }

// A record item's head: its length, a signed 16-bit big-endian number.
inline int16_t FcRecordItemLength(uint8_t high, uint8_t low) { return static_cast<int16_t>(high * 256 + low); }

template <typename Source>
inline int16_t FcTakeRecordItemLength(Source &source) {
    uint8_t high = source.NextByte();
    uint8_t low = source.NextByte();
    return FcRecordItemLength(high, low);
}

// A form or column-spec item's head: an unused byte, then the length.
template <typename Source>
inline int32_t FcTakeShortItemLength(Source &source) {
    source.NextByte();
    return source.NextByte();
}

// What a character of a form item is to the search for a field's name. A continuation mark
// carries the search on into the next item for the same field, even on a name-marked character;
// a name mark starts or continues the name; anything else attributed is layout.
enum FcNameRole { FC_NAME_LAYOUT, FC_NAME_MARKED, FC_NAME_CONTINUED };

inline FcNameRole FcNameRoleOf(const FcChar &c) {
    if (!c.attributed) return FC_NAME_LAYOUT;
    if ((c.attr & FC_ATTR_HAS_EXTRA) && (c.extra & FC_EXTRA_CONTINUATION)) return FC_NAME_CONTINUED;
    return (c.attr & FC_ATTR_NAME_MARK) ? FC_NAME_MARKED : FC_NAME_LAYOUT;
}
