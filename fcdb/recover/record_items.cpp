// record_items.cpp: a record's items with their places in its data stream.
#include "recover/record_items.h"

#include "recover/findings.h"

#include "fcitems.h"
#include "fcwords.h"

#include <algorithm>
#include <bit>

namespace fcdb::recovery {

namespace {

// An object's data stream held whole in memory, as fcitems.h reads a byte source: past its end
// every byte reads as 255, as the filter reads past an object's end.
struct DataSource {
    std::span<const unsigned char> data;
    bool newVariant;
    std::size_t pos = 0;

    uint8_t NextByte() { return pos < data.size() ? data[pos++] : (++pos, 255); }
    bool NewVariant() const { return newVariant; }
};

// How many of the first `most` bytes at p print (0x20 to 0x7F), looking at eight bytes a step
// while `room` bytes may be read: a value shorter than a word is then one step too.
int32_t printableRun(const uint8_t *p, std::size_t room, int32_t most) {
    if (!kWordsStartWithFirstByte) return FcPrintableRun(p, most);
    int32_t n = 0;
    while (n < most && room - static_cast<std::size_t>(n) >= 8) {
        // The lowest byte marked is outside; none before it is.
        const uint64_t outside = OutsideMask8(LoadWord8(p + n), 0x20);
        if (outside) return std::min(most, n + std::countr_zero(outside) / 8);
        n += 8;
    }
    return n >= most ? most : n + FcPrintableRun(p + n, most - n);
}

// Takes the plain characters that print: each is one byte that costs one against the item's
// length in either variant and is no control character.
void takePrintable(DataSource &s, int32_t *remaining) {
    if (s.pos >= s.data.size()) return;
    const std::size_t room = s.data.size() - s.pos;
    const auto most = static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(*remaining), room));
    const int32_t n = printableRun(s.data.data() + s.pos, room, most);
    s.pos += static_cast<std::size_t>(n);
    *remaining -= n;
}

// Whether all `length` bytes at p print (0x20 to 0x7F), `room` bytes (at least `length`) being
// readable there: a word at a time, the last word overlapping the one before it, so that no byte
// past the value is looked at unless a value shorter than a word has room after it. A word with
// no byte marked holds none outside; otherwise its lowest marked byte is outside.
[[gnu::always_inline]] inline bool allPrintable(const uint8_t *p, std::size_t room, int32_t length) {
    if (kWordsStartWithFirstByte && length < 8 && room >= 8)
        return std::countr_zero(OutsideMask8(LoadWord8(p), 0x20)) >= 8 * length;
    if (!kWordsStartWithFirstByte || length < 8) return FcPrintableRun(p, length) == length;
    for (int32_t n = 0; n + 8 < length; n += 8)
        if (OutsideMask8(LoadWord8(p + n), 0x20)) return false;
    return OutsideMask8(LoadWord8(p + length - 8), 0x20) == 0;
}

// Reads an item's content character by character from byte `pos` of the data on, counting the
// controls: an item holding anything but printable characters (accented letters, line breaks).
// Gives where the item ends, past the data's size when the data ends first.
[[gnu::noinline]] std::size_t takeContent(std::span<const unsigned char> data, bool newVariant, std::size_t pos,
                                          int32_t remaining, std::vector<int> *controls, int &counted) {
    DataSource s{data, newVariant, pos};
    const std::size_t size = data.size();
    while (remaining > 0 && s.pos <= size) {
        takePrintable(s, &remaining);
        if (remaining <= 0) break;
        const std::size_t at = s.pos;
        const FcChar c = FcTakeChar(s, &remaining);
        if (controls && !c.attributed && c.value < 0x20 && c.value != FC_LINE_BREAK && at < size) {
            const std::size_t block = blockOfOffset(static_cast<int32_t>(at), FC_RECORD_DATA);
            if (controls->size() <= block) controls->resize(block + 1, 0);
            ++(*controls)[block];
            ++counted;
        }
    }
    return s.pos;
}

// The walk both scans share: up to `most` items, each lying wholly inside the data handed to
// `keep`.
template <typename Keep>
ItemShape walkItems(std::span<const unsigned char> data, bool newVariant, int most, std::vector<int> *controls,
                    Keep &&keep) {
    const uint8_t *d = data.data();
    const std::size_t size = data.size();
    ItemShape r;
    ItemSpan last;
    std::size_t pos = 0;
    int n = 0, counted = 0;
    for (; n < most; ++n) {
        if (pos + FC_ITEM_HEAD > size) {
            r.stop = ItemScan::Stop::DataEnd;
            break;
        }
        const auto start = static_cast<int32_t>(pos);
        const int32_t length = FcRecordItemLength(d[pos], d[pos + 1]); // the head lies inside the data
        pos += FC_ITEM_HEAD;
        if (length < 0) {
            r.stop = ItemScan::Stop::Negative;
            r.stopped = ItemSpan{start, 0, length};
            break;
        }
        // A value of printable characters only, nearly every value typed, is stepped over whole:
        // each of its bytes is one character costing one, none of them a control character.
        if (static_cast<std::size_t>(length) <= size - pos && allPrintable(d + pos, size - pos, length)) {
            pos += static_cast<std::size_t>(length);
        } else if ((pos = takeContent(data, newVariant, pos, length, controls, counted)) > size) {
            r.stop = ItemScan::Stop::Cut;
            r.stopped = ItemSpan{start, 0, length};
            break;
        }
        last = ItemSpan{start, static_cast<int32_t>(pos), length};
        keep(last);
    }
    r.count = n;
    r.last = last;
    r.controls = counted;
    return r;
}

} // namespace

void scanRecordItems(ItemScan &r, std::span<const unsigned char> data, bool newVariant, int most,
                     std::vector<int> *controls) {
    r.items.clear();
    const ItemShape shape =
        walkItems(data, newVariant, most, controls, [&](const ItemSpan &item) { r.items.push_back(item); });
    r.stop = shape.stop;
    r.stopped = shape.stopped;
}

ItemShape scanItemShape(std::span<const unsigned char> data, bool newVariant, int most, std::vector<int> *controls) {
    return walkItems(data, newVariant, most, controls, [](const ItemSpan &) {});
}

ItemScan scanRecordItems(std::span<const unsigned char> data, bool newVariant, int most, std::vector<int> *controls) {
    ItemScan r;
    scanRecordItems(r, data, newVariant, most, controls);
    return r;
}

FormItems scanFormItems(std::span<const unsigned char> data, bool newVariant) {
    FormItems f;
    DataSource s{data, newVariant};
    const auto first = static_cast<std::size_t>(firstDataSize(FC_FORM_DATA));
    std::size_t block = 0; // the further block counted, and the controls in it
    int inBlock = 0;
    while (s.pos + FC_ITEM_HEAD <= data.size()) {
        int32_t length = FcTakeShortItemLength(s);
        if (length == 0) continue;
        bool named = false;
        while (length > 0 && s.pos <= data.size()) {
            const std::size_t at = s.pos;
            const FcChar c = FcTakeChar(s, &length);
            if (FcNameRoleOf(c) == FC_NAME_MARKED) named = true;
            if (c.attributed || c.value >= 0x20 || c.value == FC_LINE_BREAK) continue;
            if (at < first) {
                ++f.firstBlockControls;
                continue;
            }
            const std::size_t b = 1 + (at - first) / static_cast<std::size_t>(kFurtherData);
            if (b != block) {
                block = b;
                inBlock = 0;
            }
            if (++inBlock == kOddControls && f.oddFurtherBlock < 0) f.oddFurtherBlock = static_cast<int>(b);
        }
        if (s.pos > data.size()) break;
        ++f.nonEmpty;
        if (named) ++f.named;
    }
    return f;
}

} // namespace fcdb::recovery
