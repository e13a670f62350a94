// header.h: the few facts fcdb reads from a database header itself, independently of the filter:
// enough to name what is wrong with a file the filter refuses, and the record count for checks.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace fcdb {

inline constexpr std::size_t kBlockSize = 128;

struct HeaderFacts {
    bool hasSignature = false; // byte 8 is 12 and bytes 9..16 hold the signature
    bool newVariant = false;   // byte 17 is '3'
    int recordCount = -1;      // bytes 6..7, little-endian, signed 16-bit; -1 when absent
    int firstWord = -1;        // bytes 0..1 (form block)
    int secondWord = -1;       // bytes 2..3 (new variant: last block; old: first record block)
    int fieldCount = -1;       // bytes 22..23 in the new variant
};

HeaderFacts readHeader(std::span<const unsigned char> file);

// "new (3)" or "old" style names used by info.
std::string variantName(const HeaderFacts &facts);

// Why the filter refused a file (its VwStreamOpen result), in words for "NAME: <reason>".
std::string describeOpenFailure(std::span<const unsigned char> file, int openResult);

} // namespace fcdb
