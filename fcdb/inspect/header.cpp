// header.cpp: reading the header facts fcdb needs.
#include "inspect/header.h"

#include "inspect/file_image.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace fcdb {

namespace {

// The signature as the header holds it from FC_HEADER_SIGNATURE on: its length byte, then its name.
constexpr std::size_t kSignatureSize = 1 + FC_SIGNATURE_NAME_LENGTH;
constexpr std::array<unsigned char, kSignatureSize> kSignature = [] {
    std::array<unsigned char, kSignatureSize> s{};
    s[0] = FC_SIGNATURE_LENGTH;
    for (std::size_t i = 0; i < FC_SIGNATURE_NAME_LENGTH; ++i)
        s[1 + i] = static_cast<unsigned char>(FC_SIGNATURE_NAME[i]);
    return s;
}();
static_assert(FC_HEADER_SIGNATURE + kSignatureSize == kSignatureEnd);

} // namespace

bool hasSignature(std::span<const unsigned char> f) {
    return f.size() >= kSignatureEnd &&
           std::memcmp(f.data() + FC_HEADER_SIGNATURE, kSignature.data(), kSignatureSize) == 0;
}

bool signatureSoFar(std::span<const unsigned char> f) {
    if (f.size() <= FC_HEADER_SIGNATURE) return true;
    const std::size_t n = std::min(f.size(), kSignatureEnd) - FC_HEADER_SIGNATURE;
    return std::memcmp(f.data() + FC_HEADER_SIGNATURE, kSignature.data(), n) == 0;
}

std::vector<long> signatureStarts(std::span<const unsigned char> f) {
    // The length byte is rare in a database's bytes: memchr finds each in a step of a word or
    // more, and only those are compared with the name.
    std::vector<long> starts;
    const unsigned char *begin = f.data(), *end = f.data() + f.size();
    for (const unsigned char *p = begin; p < end;) {
        const void *hit = std::memchr(p, kSignature[0], static_cast<std::size_t>(end - p));
        if (!hit) break;
        p = static_cast<const unsigned char *>(hit);
        if (static_cast<std::size_t>(end - p) >= kSignatureSize &&
            std::memcmp(p, kSignature.data(), kSignatureSize) == 0 && p - begin >= FC_HEADER_SIGNATURE)
            starts.push_back(static_cast<long>(p - begin) - FC_HEADER_SIGNATURE);
        ++p;
    }
    return starts;
}

HeaderFacts readHeader(std::span<const unsigned char> f) {
    HeaderFacts h;
    h.hasSignature = hasSignature(f);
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
