// database_text.cpp: walking the form definition and the records of either variant for their
// characters.
#include "encoding/database_text.h"

#include "inspect/file_image.h"
#include "inspect/object_stream.h"
#include "fcformat.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fcdb {

namespace {

// How many bytes of a word (eight plain bytes) are line breaks.
int lineBreaks(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kLow = 0x7F7F7F7F7F7F7F7Fu, kHigh = 0x8080808080808080u;
    const uint64_t x = w ^ (kOnes * FC_LINE_BREAK);
    // A byte's high bit is set unless the byte is zero (x has no high bits to begin with).
    const uint64_t nonZero = ((x & kLow) + kLow) | x;
    return __builtin_popcountll(~nonZero & kHigh);
}

// The characters of one item into the profile. Plain characters are taken eight bytes a step
// straight from the block: only the one after a character outside ASCII, and the last one before
// it, can make a pair that counts.
void scanItem(ObjectStream &s, int32_t length, TextProfile &profile) {
    constexpr uint64_t kHigh = 0x8080808080808080u;
    uint8_t prev = TextProfile::edge();
    const bool newVariant = s.newVariant();
    while (length > 0 && !s.ended()) {
        const std::span<const unsigned char> run = s.blockRest();
        std::size_t k = 0;
        while (k < run.size() && length > 0 && run[k] < FC_ATTRIBUTED) {
            if (k + 8 <= run.size()) {
                uint64_t w;
                std::memcpy(&w, run.data() + k, sizeof w);
                if (!(w & kHigh)) {
                    const int taken = 8 + (newVariant ? lineBreaks(w) : 0); // a plain line break counts 2
                    if (taken <= length) {
                        profile.pair(prev, TextProfile::fold(run[k]));
                        k += 8;
                        length -= taken;
                        prev = TextProfile::fold(run[k - 1]);
                        continue;
                    }
                }
            }
            // Near a character outside ASCII, or the item's end: a byte at a time. A line break or
            // another control character is a word's edge.
            const uint8_t c = run[k++];
            length -= (c == FC_LINE_BREAK && newVariant) ? 2 : 1;
            profile.pair(prev, TextProfile::fold(c));
            prev = TextProfile::fold(c);
        }
        s.take(k);
        if (length <= 0 || (k > 0 && k == run.size())) continue; // the item's or the block's end
        // An attributed character, or the first of the next block.
        const ItemChar c = takeChar(s, length);
        const uint8_t folded = c.value == FC_LINE_BREAK ? TextProfile::edge() : TextProfile::fold(c.value);
        profile.pair(prev, folded);
        prev = folded;
    }
    profile.pair(prev, TextProfile::edge());
}

// Returns the bytes its items claimed.
std::size_t scanObject(ObjectStream &s, bool records, TextProfile &profile) {
    std::size_t bytes = 0;
    while (!s.ended()) {
        const int32_t length = records ? recordItemLength(s) : definitionItemLength(s);
        if (s.ended()) break;
        bytes += static_cast<std::size_t>(std::max(length, 0)) + FC_ITEM_HEAD;
        scanItem(s, length, profile);
    }
    return bytes;
}

// Which blocks hold a byte of 0x80 and above among their data: bit 0 in bytes 2 and 3 (data in
// a further block, link or count words in a first one), bit 1 from byte 4 on. A record none of
// whose blocks has one holds no character outside ASCII and adds nothing to a profile. One pass
// over the file, sixteen bytes a step, so that the records of a US file are passed over at once.
std::vector<uint8_t> highBytesByBlock(std::span<const unsigned char> file) {
    const std::size_t blocks = (file.size() + FC_BLOCK_SIZE - 1) / FC_BLOCK_SIZE;
    std::vector<uint8_t> flags(blocks, 0);
    const std::size_t whole = file.size() / FC_BLOCK_SIZE;
    for (std::size_t b = 0; b < whole; ++b) {
        const unsigned char *p = file.data() + b * FC_BLOCK_SIZE;
        uint64_t head, rest = 0;
        std::memcpy(&head, p, sizeof head);
        for (int k = 8; k < FC_BLOCK_SIZE; k += 8) {
            uint64_t w;
            std::memcpy(&w, p + k, sizeof w);
            rest |= w;
        }
        constexpr uint64_t kHigh = 0x8080808080808080u;
        // Little-endian words: byte i of the block is bits 8i to 8i + 7 of head.
        const uint64_t low = head & kHigh;
        flags[b] = static_cast<uint8_t>(((low & 0x0000000080800000u) ? 1 : 0) |
                                        (((low & 0xFFFFFFFF00000000u) | (rest & kHigh)) ? 2 : 0));
    }
    if (whole < blocks) {
        uint8_t f = 0;
        for (std::size_t i = whole * FC_BLOCK_SIZE; i < file.size(); ++i)
            if (file[i] >= 0x80) f |= (i % FC_BLOCK_SIZE) < 2 ? 0 : (i % FC_BLOCK_SIZE) < 4 ? 1 : 2;
        flags[whole] = f;
    }
    return flags;
}

// Visiting order of n records: every 64th from the first, then every 64th from the second...,
// so that any first part of the order is spread over the whole file.
std::vector<std::size_t> spreadOrder(std::size_t n) {
    constexpr std::size_t kStride = 64;
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t start = 0; start < std::min(n, kStride); ++start)
        for (std::size_t i = start; i < n; i += kStride) order.push_back(i);
    return order;
}

} // namespace

TextProfile profileDatabase(std::span<const unsigned char> file, const HeaderFacts &h) {
    TextProfile profile;
    const long blocks = fileBlocks(file);
    const long form = h.firstWord;
    if (form >= 0 && form < blocks) {
        const int last = h.newVariant ? static_cast<int>(form + std::max(blockWord(file, form, FC_RUN_COUNT), 1) - 1)
                                      : FC_LAST_BLOCK;
        ObjectStream s(file, h.newVariant, static_cast<int>(form), FC_FORM_DATA, last);
        scanObject(s, false, profile);
    }
    // The records: each record's first block (and, new variant, its last).
    std::vector<std::pair<long, long>> records;
    if (h.newVariant) {
        // Every run of record blocks, as the filter finds records: by their first block's marker.
        for (long b = FC_NEW_HEADER_BLOCKS; b < blocks;) {
            if (file[static_cast<std::size_t>(b) * FC_BLOCK_SIZE] != FC_MARKER_RECORD) {
                ++b;
                continue;
            }
            const long count = std::max(blockWord(file, b, FC_RUN_COUNT), 1);
            const long last = std::min<long>(b + count - 1, FC_LAST_BLOCK);
            records.emplace_back(b, last);
            b = last + 1;
        }
    } else {
        // The record chain from the header's first record, each record's first block naming the
        // next one's; it ends at -1, outside the file, or at a record already met.
        std::vector<bool> met(static_cast<std::size_t>(blocks), false);
        for (long b = h.secondWord; b >= 0 && b < blocks && !met[static_cast<std::size_t>(b)];
             b = blockWord(file, b, FC_CHAIN_NEXT_RECORD)) {
            met[static_cast<std::size_t>(b)] = true;
            records.emplace_back(b, b);
        }
    }
    const std::vector<uint8_t> flags = highBytesByBlock(file);
    const auto holdsHigh = [&](long b, bool first) {
        return b >= 0 && static_cast<std::size_t>(b) < flags.size() &&
               (flags[static_cast<std::size_t>(b)] & (first ? 2 : 3));
    };
    std::size_t scanned = 0;
    for (const std::size_t i : spreadOrder(records.size())) {
        const auto [first, last] = records[i];
        bool high = false;
        if (h.newVariant) {
            for (long b = first; b <= last && b < blocks && !high; ++b) high = holdsHigh(b, b == first);
        } else {
            // The record's own chain, as far as the file has blocks.
            long b = first;
            for (long steps = 0; b >= 0 && b < blocks && steps < blocks && !high; ++steps) {
                high = holdsHigh(b, b == first);
                b = blockWord(file, b, FC_CHAIN_LINK);
            }
        }
        if (!high) continue;
        ObjectStream s(file, h.newVariant, static_cast<int>(first), FC_RECORD_DATA,
                       h.newVariant ? static_cast<int>(last) : FC_LAST_BLOCK);
        scanned += scanObject(s, true, profile);
        if (profile.nonAscii() >= kEnoughCharacters || scanned >= kMostBytes) break;
    }
    return profile;
}

} // namespace fcdb
