// Character encoders for item content and the item-length rule that goes with them.
#include <stdexcept>

#include "fcformat.h"
#include "fcwriter.h"

namespace fcw {

Bytes Plain(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Attributed(uint8_t first, uint8_t attr) {
    if (first < FC_ATTRIBUTED) throw std::invalid_argument("attributed character needs a first byte of 0x80 or above");
    if (attr & FC_ATTR_HAS_EXTRA)
        throw std::invalid_argument("attribute with bit 0x40 announces a third byte; pass the extra byte");
    return {first, attr};
}

Bytes Attributed(uint8_t first, uint8_t attr, uint8_t extra) {
    if (first < FC_ATTRIBUTED) throw std::invalid_argument("attributed character needs a first byte of 0x80 or above");
    return {first, static_cast<uint8_t>(attr | FC_ATTR_HAS_EXTRA), extra};
}

Bytes Name(std::string_view text) {
    Bytes out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        auto c = static_cast<uint8_t>(ch);
        // Without the keep-high-bit attribute the reader clears bit 7, which gives back c only
        // for c below 0x80.
        if (c < FC_ATTRIBUTED) {
            out.push_back(static_cast<uint8_t>(c | FC_ATTRIBUTED));
            out.push_back(FC_ATTR_NAME_MARK);
        } else {
            out.push_back(c);
            out.push_back(FC_ATTR_NAME_MARK | FC_ATTR_KEEP_HIGH);
        }
    }
    return out;
}

Bytes Continuation(uint8_t first) { return Attributed(first, 0, FC_EXTRA_CONTINUATION); }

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
        if (c < FC_ATTRIBUTED) {
            length += (newVariant && c == FC_LINE_BREAK) ? 2 : 1;
            ++i;
            continue;
        }
        // An attributed character: its attribute and extra bytes are never plain line breaks.
        size_t width = 2;
        if (i + 1 < content.size() && (content[i + 1] & FC_ATTR_HAS_EXTRA)) width = 3;
        if (i + width > content.size()) width = content.size() - i; // truncated on purpose
        length += static_cast<int>(width);
        i += width;
    }
    return length;
}

} // namespace fcw
