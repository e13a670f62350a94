// text_profile.cpp: counting the pairs of characters around the bytes outside ASCII.
#include "encoding/text_profile.h"

namespace fcdb {

TextProfile::TextProfile() : counts_(1u << 16, 0) {}

void TextProfile::count(uint8_t prev, uint8_t c) {
    const uint16_t key = static_cast<uint16_t>(prev << 8 | c);
    if (counts_[key]++ == 0) touched_.push_back(key);
    // Each character outside ASCII is counted once, as the second of its pair.
    if (c & 0x80) {
        ++nonAscii_;
        ++seen_[c - 0x80];
    }
}

void TextProfile::add(std::string_view bytes) {
    uint8_t prev = edge();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const uint8_t c = fold(static_cast<uint8_t>(bytes[i]));
        pair(prev, c);
        prev = c;
    }
    pair(prev, edge());
}

void TextProfile::merge(const TextProfile &other) {
    for (const uint16_t key : other.touched_) {
        if (counts_[key] == 0) touched_.push_back(key);
        counts_[key] += other.counts_[key];
    }
    for (int b = 0; b < 128; ++b) seen_[b] += other.seen_[b];
    nonAscii_ += other.nonAscii_;
}

} // namespace fcdb
