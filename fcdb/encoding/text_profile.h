// text_profile.h: what the code page detector needs to know of a text: how often each pair of
// neighbouring characters occurs where at least one of the two lies outside ASCII. Inside ASCII
// every DOS code page reads alike, so those pairs tell nothing. ASCII letters are kept (in lower
// case) and digits (as one), everything else below 0x80 counts as a word's edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fcdb {

class TextProfile {
public:
    TextProfile();

    // Adds one text as the file holds it (a value or a field name): its start and end are word
    // edges.
    void add(std::string_view bytes);

    // For readers that take a text character by character: the character c follows prev, both
    // already folded (edge(), or a lower-case ASCII letter, or a byte of 0x80 and above).
    void pair(uint8_t prev, uint8_t c) {
        if ((prev | c) & 0x80) count(prev, c);
    }
    static uint8_t fold(uint8_t c) {
        if (c >= 0x80) return c;
        if (c >= '0' && c <= '9') return digit();
        const uint8_t low = c | 0x20;
        return (low >= 'a' && low <= 'z') ? low : ' ';
    }
    static constexpr uint8_t edge() { return ' '; }
    // Every digit folds to this one: beside a digit, a symbol is more likely than a letter.
    static constexpr uint8_t digit() { return '0'; }

    // How many characters of 0x80 and above were seen.
    std::size_t nonAscii() const { return nonAscii_; }
    // The pairs seen, each as (first << 8 | second), and how often.
    const std::vector<uint16_t> &pairs() const { return touched_; }
    uint32_t countOf(uint16_t pair) const { return counts_[pair]; }
    // How often a byte of 0x80 and above was seen (0 for other bytes).
    uint32_t timesSeen(uint8_t byte) const { return byte >= 0x80 ? seen_[byte - 0x80] : 0; }
    bool seen(uint8_t byte) const { return timesSeen(byte) > 0; }

    // Adds another profile's pairs to this one.
    void merge(const TextProfile &other);

private:
    void count(uint8_t prev, uint8_t c);
    std::vector<uint32_t> counts_;
    std::vector<uint16_t> touched_;
    uint32_t seen_[128] = {};
    std::size_t nonAscii_ = 0;
};

} // namespace fcdb
