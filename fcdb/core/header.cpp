// header.cpp: reading the header facts fcdb needs and naming what is wrong with a refused file.
#include "core/header.h"

#include <cstring>

namespace fcdb {

namespace {

constexpr unsigned char kSignature[] = {12, 'G', 'E', 'R', 'B', 'I', 'L', 'D', 'B'};

int word(std::span<const unsigned char> f, std::size_t at) {
    if (f.size() < at + 2) return -1;
    return static_cast<int16_t>(f[at] | (f[at + 1] << 8));
}

// Old variant: the first block a chain links to beyond the end of the file, or -1. Walks the
// form chain and the record chains the way the structure check does, with a step limit so that
// a looping chain ends the walk.
long oldChainPastEnd(std::span<const unsigned char> f, int formBlock, int firstRecord) {
    const long blocks = static_cast<long>((f.size() + kBlockSize - 1) / kBlockSize);
    long steps = 2 * blocks + 16;
    auto beyond = [&](long b) { return b != -1 && (b < 0 || b >= blocks); };
    for (long n = formBlock; n != -1 && steps-- > 0;) {
        if (beyond(n)) return n;
        n = word(f, static_cast<std::size_t>(n) * kBlockSize);
    }
    for (long r = firstRecord; r != -1 && steps-- > 0;) {
        if (beyond(r)) return r;
        const std::size_t at = static_cast<std::size_t>(r) * kBlockSize;
        for (long p = word(f, at); p != -1 && steps-- > 0;) {
            if (beyond(p)) return p;
            p = word(f, static_cast<std::size_t>(p) * kBlockSize);
        }
        r = word(f, at + 2);
    }
    return -1;
}

} // namespace

HeaderFacts readHeader(std::span<const unsigned char> f) {
    HeaderFacts h;
    h.hasSignature = f.size() >= 17 && std::memcmp(f.data() + 8, kSignature, sizeof kSignature) == 0;
    h.newVariant = f.size() >= 18 && f[17] == '3';
    h.firstWord = word(f, 0);
    h.secondWord = word(f, 2);
    h.recordCount = word(f, 6);
    if (h.newVariant) h.fieldCount = word(f, 22);
    return h;
}

std::string variantName(const HeaderFacts &facts) {
    return facts.newVariant ? "new" : "old";
}

std::string describeOpenFailure(std::span<const unsigned char> f, int openResult) {
    const HeaderFacts h = readHeader(f);
    const std::size_t size = f.size();
    if (size == 0) return "empty file";
    if (!h.hasSignature) {
        // A file cut off inside the signature is a truncated database, not another kind of file.
        if (size > 8 && size < 17 && std::memcmp(f.data() + 8, kSignature, size - 8) == 0)
            return "truncated (" + std::to_string(size) + " bytes, the header is incomplete)";
        return "not a First Choice database";
    }
    if (h.recordCount == 0) return "the database holds no records (its header's record count is 0)";
    if (size < kBlockSize)
        return "truncated (" + std::to_string(size) + " bytes, the header block is incomplete)";
    const long blocks = static_cast<long>((size + kBlockSize - 1) / kBlockSize);
    if (openResult == -3) {
        if (h.newVariant) {
            long named = std::max(h.firstWord, h.secondWord);
            if (size >= 34) named = std::max<long>(named, static_cast<int16_t>(f[32] | (f[33] << 8)));
            return "truncated (the header names block " + std::to_string(named) + " but the file holds " +
                   std::to_string(blocks) + " blocks)";
        }
        return "damaged (the header names no form definition)";
    }
    if (size % kBlockSize != 0)
        return "truncated (" + std::to_string(size) + " bytes, not a whole number of 128-byte blocks)";
    if (openResult == -4) return "damaged block structure (reading it never ends)";
    if (!h.newVariant) {
        const long past = oldChainPastEnd(f, h.firstWord, h.secondWord);
        if (past >= 0)
            return "truncated (a block chain leads to block " + std::to_string(past) + " but the file holds " +
                   std::to_string(blocks) + " blocks)";
    }
    return "damaged block structure";
}

} // namespace fcdb
