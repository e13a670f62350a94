// header.cpp: reading the header facts fcdb needs.
#include "core/header.h"

#include "inspect/file_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace fcdb {

namespace {

// The signature as the header holds it from FC_HEADER_SIGNATURE on: its length byte, then its name.
constexpr std::size_t kSignatureSize = 1 + FC_SIGNATURE_NAME_LENGTH;
// Built at compile time as one array, so that a single memcmp or search covers the length byte and
// the name together.
constexpr std::array<unsigned char, kSignatureSize> kSignature = [] {
    std::array<unsigned char, kSignatureSize> s{};
    s[0] = FC_SIGNATURE_LENGTH;
    for (std::size_t i = 0; i < FC_SIGNATURE_NAME_LENGTH; ++i)
        s[1 + i] = static_cast<unsigned char>(FC_SIGNATURE_NAME[i]);
    return s;
}();
// The size checks against kSignatureEnd keep memcmp inside the file only while the signature ends
// exactly there.
static_assert(FC_HEADER_SIGNATURE + kSignatureSize == kSignatureEnd);

} // namespace

bool hasSignature(std::span<const unsigned char> f) {
    return f.size() >= kSignatureEnd &&
           std::memcmp(f.data() + FC_HEADER_SIGNATURE, kSignature.data(), kSignatureSize) == 0;
}

// Also true for a file that ends before or inside the signature, if the bytes it has agree; an
// empty one passes.
bool signatureSoFar(std::span<const unsigned char> f) {
    if (f.size() <= FC_HEADER_SIGNATURE) return true;
    // From 1 to kSignatureSize: a file one byte longer than FC_HEADER_SIGNATURE has just the
    // length byte compared.
    const std::size_t n = std::min(f.size(), kSignatureEnd) - FC_HEADER_SIGNATURE;
    return std::memcmp(f.data() + FC_HEADER_SIGNATURE, kSignature.data(), n) == 0;
}

std::vector<long> signatureStarts(std::span<const unsigned char> f) {
    std::vector<long> starts;
    const std::boyer_moore_horspool_searcher search(kSignature.begin(), kSignature.end());
    for (auto it = f.begin();;) {
        it = std::search(it, f.end(), search);
        if (it == f.end()) break;
        const long at = static_cast<long>(it - f.begin());
        // What is stored is where the header would start; a match too near the front would make
        // that negative.
        if (at >= FC_HEADER_SIGNATURE) starts.push_back(at - FC_HEADER_SIGNATURE);
        // Searching again from the match itself would find it forever.
        ++it;
    }
    return starts;
}

// The other facts are filled in even when the signature does not match.
HeaderFacts readHeader(std::span<const unsigned char> f) {
    HeaderFacts h;
    h.hasSignature = hasSignature(f);
    // A file too short for the variant byte counts as old.
    h.newVariant = f.size() > FC_HEADER_VARIANT && f[FC_HEADER_VARIANT] == FC_VARIANT_NEW;
    h.formBlock = fileWord(f, FC_HEADER_FORM_BLOCK);
    h.lastBlock = fileWord(f, FC_HEADER_LAST_BLOCK);
    h.firstRecordBlock = fileWord(f, FC_HEADER_FIRST_RECORD);
    h.recordCount = fileWord(f, FC_HEADER_RECORD_COUNT);
    if (h.newVariant) h.fieldCount = fileWord(f, FC_HEADER_FIELD_COUNT);
    return h;
}

std::string variantName(const HeaderFacts &facts) { return facts.newVariant ? "new" : "old"; }

} // namespace fcdb
