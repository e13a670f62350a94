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

} // namespace

void scanRecordItems(ItemScan &r, std::span<const unsigned char> data, bool newVariant, int most,
                     std::vector<int> *controls) {
    r.items.clear();
    r.stop = ItemScan::Stop::Count;
    r.stopped = ItemSpan{};
    DataSource s{data, newVariant};
    const std::size_t size = data.size();
    while (static_cast<int>(r.items.size()) < most) {
        if (s.pos + FC_ITEM_HEAD > size) {
            r.stop = ItemScan::Stop::DataEnd;
            return;
        }
        ItemSpan item;
        item.start = static_cast<int32_t>(s.pos);
        item.length = FcRecordItemLength(data[s.pos], data[s.pos + 1]); // the head lies inside the data
        s.pos += FC_ITEM_HEAD;
        if (item.length < 0) {
            r.stopped = item;
            r.stop = ItemScan::Stop::Negative;
            return;
        }
        int32_t remaining = item.length;
        while (remaining > 0 && s.pos <= size) {
            takePrintable(s, &remaining);
            if (remaining <= 0) break;
            const std::size_t at = s.pos;
            const FcChar c = FcTakeChar(s, &remaining);
            if (controls && !c.attributed && c.value < 0x20 && c.value != FC_LINE_BREAK && at < size) {
                const std::size_t block = blockOfOffset(static_cast<int32_t>(at), FC_RECORD_DATA);
                if (controls->size() <= block) controls->resize(block + 1, 0);
                ++(*controls)[block];
            }
        }
        if (s.pos > size) {
            r.stopped = item;
            r.stop = ItemScan::Stop::Cut;
            return;
        }
        item.end = static_cast<int32_t>(s.pos);
        r.items.push_back(item);
    }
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
