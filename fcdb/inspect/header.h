// header.h: the few facts fcdb reads from a database header itself, independently of the filter:
// enough to name what is wrong with a file the filter refuses (inspect/refusal.h), and the
// record count for checks.
#pragma once

#include "fcformat.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fcdb {

// Whether bytes start with a database header as far as its signature (the length byte and the
// name), which ends where the variant byte begins: kSignatureEnd bytes are needed to tell.
inline constexpr std::size_t kSignatureEnd = FC_HEADER_VARIANT;
bool hasSignature(std::span<const unsigned char> bytes);
// Whether the signature's bytes that bytes holds (it may end inside the signature) are the
// signature's: a file cut off there is a database, truncated.
bool signatureSoFar(std::span<const unsigned char> bytes);
// Where a header would start for each signature that bytes holds at any offset (its length byte
// FC_HEADER_SIGNATURE bytes after that start), in increasing order; a signature too close to the
// start to have a header in front of it is left out. Linear in the size of bytes.
std::vector<long> signatureStarts(std::span<const unsigned char> bytes);

struct HeaderFacts {
    bool hasSignature = false; // the signature's length byte and name (fcformat.h)
    bool newVariant = false;   // the variant byte is FC_VARIANT_NEW
    int recordCount = -1;      // signed 16-bit; -1 when absent
    int formBlock = -1;        // the form definition's first block
    // One header word, read under both names whatever the variant byte says; each reader takes
    // the name of the variant it reads the file as.
    int lastBlock = -1;        // new variant: the file's highest block
    int firstRecordBlock = -1; // old variant: the first record's first block
    int fieldCount = -1;       // new variant only
};

HeaderFacts readHeader(std::span<const unsigned char> file);

// "new (3)" or "old" style names used by info.
std::string variantName(const HeaderFacts &facts);

} // namespace fcdb
