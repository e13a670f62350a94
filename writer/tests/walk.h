// Test helpers that read a written file back the way the format links it, independently of
// the writer's own bookkeeping.
#pragma once

#include <cstdint>
#include <vector>

#include "fcwriter.h"

namespace fcw::test {

inline int Word(const Bytes &f, size_t at) { return static_cast<int16_t>(f[at] | (f[at + 1] << 8)); }

// New variant: the data of the run starting at block b, and the blocks it covers.
inline Bytes RunData(const Bytes &f, int b, int firstOffset, std::vector<int> *blocks = nullptr) {
    int count = Word(f, static_cast<size_t>(b) * 128 + 2);
    Bytes out;
    for (int k = 0; k < count; ++k) {
        size_t base = static_cast<size_t>(b + k) * 128;
        out.insert(out.end(), f.begin() + static_cast<long>(base) + (k == 0 ? firstOffset : 2),
                   f.begin() + static_cast<long>(base) + 128);
        if (blocks) blocks->push_back(b + k);
    }
    return out;
}

// Old variant: the data of the chain starting at block b, and the blocks it visits.
inline Bytes ChainData(const Bytes &f, int b, int firstOffset, std::vector<int> *blocks = nullptr) {
    Bytes out;
    bool first = true;
    for (int n = b, steps = 0; n != -1 && steps < 40000; ++steps) {
        size_t base = static_cast<size_t>(n) * 128;
        out.insert(out.end(), f.begin() + static_cast<long>(base) + (first ? firstOffset : 2),
                   f.begin() + static_cast<long>(base) + 128);
        if (blocks) blocks->push_back(n);
        first = false;
        n = Word(f, base);
    }
    return out;
}

} // namespace fcw::test
