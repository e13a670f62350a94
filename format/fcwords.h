// fcwords.h: eight bytes of an item looked at in one step. The readers that take runs of plain
// characters in place (the filter's field text, fcdb's whole values) classify bytes with
// these instead of one test per byte. Words are loaded with memcpy, so no pointer needs any
// alignment, and the arithmetic is on uint64_t, which every target has (32-bit ones in two
// registers).
#pragma once

#include <string.h>

#include <bit>
#include <stdint.h>

// The masks are read with the first byte in memory as the lowest byte of the word. On a machine
// whose words start with their last byte the callers keep to their byte-by-byte paths.
static constexpr bool kWordsStartWithFirstByte = std::endian::native == std::endian::little;

inline uint64_t LoadWord8(const uint8_t *p) {
    uint64_t x;
    memcpy(&x, p, sizeof x);
    return x;
}

inline constexpr uint64_t kEachByte = 0x0101010101010101u;
inline constexpr uint64_t kHighBits = 0x8080808080808080u;

// The high bit of each byte of x below `below` (at most 0x80) or at 0x80 and above. A byte below
// `below` borrows in the subtraction, which may also mark bytes after it: the lowest marked
// byte is exact, and the mask is 0 exactly when no byte is outside [below, 0x7F].
inline uint64_t OutsideMask8(uint64_t x, uint8_t below) { return (x | ((x - kEachByte * below) & ~x)) & kHighBits; }

// How many of the eight bytes of x, from the first, are plain characters that print: visible
// ones and the blank (0x20 to 0x7F).
inline int32_t PrintablePrefix8(uint64_t x) {
    uint64_t outside = OutsideMask8(x, 0x20);
    return outside == 0 ? 8 : std::countr_zero(outside) / 8;
}

// The high bit of each byte of x that is not a blank, exact for every byte of the printable
// prefix (0x20 + 0x5F has no high bit, 0x21 + 0x5F has, and no byte up to 0x7F carries into the
// next); bytes after the prefix may carry and are to be masked off by the caller.
inline uint64_t NonBlankMask8(uint64_t x) { return (x + kEachByte * 0x5F) & kHighBits; }

// The low n bytes of a word set, 0 <= n <= 8.
inline uint64_t LowBytes8(int32_t n) { return n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1; }

// How many of the first most bytes at p print (0x20 to 0x7F), eight bytes a step where they
// can be: the whole-word test holds on a machine of either byte order, since no byte borrows
// when none lies below 0x20.
inline int32_t FcPrintableRun(const uint8_t *p, int32_t most) {
    int32_t n = 0;
    for (; most - n >= 8; n += 8) {
        const uint64_t w = LoadWord8(p + n);
        if (OutsideMask8(w, 0x20) == 0) continue;
        // The word that ends the run tells where, when its first byte is its lowest: a run
        // ends at every line break, so this is the common way out of a long value's line.
        if (kWordsStartWithFirstByte) return n + PrintablePrefix8(w);
        break;
    }
    while (n < most && p[n] >= 0x20 && p[n] < 0x80) ++n;
    return n;
}
