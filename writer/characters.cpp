// Character encoders for item content and the item-length rule that goes with them.
#include <stdexcept>

#include "fcwriter.h"

namespace fcw {

namespace {
constexpr uint8_t kExtraFollows = 0x40;
constexpr uint8_t kNameMark = 0x10;
constexpr uint8_t kKeepHighBit = 0x08;
constexpr uint8_t kContinuationMark = 0x01;
constexpr uint8_t kLineBreak = 13;
}  // namespace

Bytes Plain(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Attributed(uint8_t first, uint8_t attr) {
    if (first < 0x80) throw std::invalid_argument("attributed character needs a first byte of 0x80 or above");
    if (attr & kExtraFollows)
        throw std::invalid_argument("attribute with bit 0x40 announces a third byte; pass the extra byte");
    return {first, attr};
}

Bytes Attributed(uint8_t first, uint8_t attr, uint8_t extra) {
    if (first < 0x80) throw std::invalid_argument("attributed character needs a first byte of 0x80 or above");
    return {first, static_cast<uint8_t>(attr | kExtraFollows), extra};
}

Bytes Name(std::string_view text) {
    Bytes out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        // Without the keep-high-bit attribute the reader clears bit 7, which gives back c only
        // for c below 0x80.
        if (c < 0x80) {
            out.push_back(static_cast<uint8_t>(c | 0x80));
            out.push_back(kNameMark);
        } else {
            out.push_back(c);
            out.push_back(kNameMark | kKeepHighBit);
        }
    }
    return out;
}

Bytes Continuation(uint8_t first) { return Attributed(first, 0, kContinuationMark); }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

int ItemLength(const Bytes &content, bool newVariant) {
    int length = 0;
    size_t i = 0;
    while (i < content.size()) {
        uint8_t c = content[i];
        if (c < 0x80) {
            length += (newVariant && c == kLineBreak) ? 2 : 1;
            ++i;
            continue;
        }
        // An attributed character: its attribute and extra bytes are never plain line breaks.
        size_t width = 2;
        if (i + 1 < content.size() && (content[i + 1] & kExtraFollows)) width = 3;
        if (i + width > content.size()) width = content.size() - i;  // truncated on purpose
        length += static_cast<int>(width);
        i += width;
    }
    return length;
}

}  // namespace fcw
