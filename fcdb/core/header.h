// header.h: the few facts fcdb reads from a database header itself, independently of the filter:
// enough to name what is wrong with a file the filter refuses, and the record count for checks.
#pragma once

#include "fcformat.h"

#include <cstdint>
#include <span>
#include <string>

namespace fcdb {

// Whether bytes start with a database header as far as its signature (the length byte and the
// name), which ends where the variant byte begins: kSignatureEnd bytes are needed to tell.
inline constexpr std::size_t kSignatureEnd = FC_HEADER_VARIANT;
bool hasSignature(std::span<const unsigned char> bytes);

struct HeaderFacts {
    bool hasSignature = false; // the signature's length byte and name (fcformat.h)
    bool newVariant = false;   // the variant byte is FC_VARIANT_NEW
    int recordCount = -1;      // signed 16-bit; -1 when absent
    int firstWord = -1;        // the form block
    int secondWord = -1;       // new variant: the last block; old: the first record block
    int fieldCount = -1;       // new variant only
};

HeaderFacts readHeader(std::span<const unsigned char> file);

// "new (3)" or "old" style names used by info.
std::string variantName(const HeaderFacts &facts);

// Why a file could not be opened: what the filter's VwStreamOpen answered, or that fcdb cut off
// a filter call that would not end.
enum class OpenFailure {
    NotDatabase, // FC_OPEN_NOT_DATABASE (and any other result but FC_OPEN_OK and FC_OPEN_EMPTY)
    Empty,       // FC_OPEN_EMPTY
    Runaway,     // the open or the section made more host calls than the file allows
};

// The failure a VwStreamOpen result other than FC_OPEN_OK stands for.
OpenFailure openFailureOf(int openResult);

// Why the file could not be opened, in words for "NAME: <reason>".
std::string describeOpenFailure(std::span<const unsigned char> file, OpenFailure failure);

} // namespace fcdb
