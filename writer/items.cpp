// Item framing for records (16-bit big-endian heads) and for the form definition and the
// column-spec object (one length byte).
#include "items.h"

#include <stdexcept>
#include <string>

namespace fcw::detail {

// The head carries ItemLength, not the byte count: "a\rb" gets 4 in the new variant and 3 in the
// old, though three bytes follow. An empty item still writes a zero head, so later items keep
// their field positions.
Bytes RecordStream(const std::vector<Bytes> &items, bool newVariant) {
    Bytes out;
    for (const Bytes &item : items) {
        int length = ItemLength(item, newVariant);
        if (length > 0x7FFF)
            throw std::invalid_argument("record item of length " + std::to_string(length) +
                                        " does not fit a signed 16-bit head");
        // High byte first: length 300 is written as 0x01, 0x2C.
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length & 0xFF));
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

Bytes DefinitionStream(const std::vector<Bytes> &items, bool newVariant) {
    Bytes out;
    for (const Bytes &item : items) {
        int length = ItemLength(item, newVariant);
        // Checked before the cast below, which would silently turn 256 into 0.
        if (length > 0xFF)
            throw std::invalid_argument("form or column-spec item of length " + std::to_string(length) +
                                        " does not fit its one-byte head");
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

} // namespace fcw::detail
