// record_items.cpp: a record's items with their places in its data stream.
#include "recover/record_items.h"

#include "fcformat.h"

namespace fcdb::recovery {

namespace {

// The bytes a character took from the stream: takeChar lowers the remaining length by them, and
// by one more for a plain line break in the new variant, which counts 2 against an item.
int32_t charBytes(const ItemChar &c) {
    if (!c.attributed) return 1;
    return (c.attr & FC_ATTR_HAS_EXTRA) ? 3 : 2;
}

} // namespace

ItemScan scanRecordItems(ObjectStream &s, int32_t size, int most) {
    ItemScan r;
    int32_t pos = 0;
    const bool newVariant = s.newVariant();
    while (static_cast<int>(r.items.size()) < most) {
        if (pos + FC_ITEM_HEAD > size) {
            r.stop = ItemScan::Stop::DataEnd;
            return r;
        }
        ItemSpan item;
        item.start = pos;
        item.length = recordItemLength(s);
        pos += FC_ITEM_HEAD;
        if (item.length < 0) {
            r.stop = ItemScan::Stop::Negative;
            return r;
        }
        int32_t remaining = item.length;
        while (remaining > 0 && pos <= size) {
            if (!newVariant) {
                // In the old variant every byte counts one: runs of plain characters go a block
                // at a time, and the bytes they took are what the length went down by.
                const int32_t before = remaining;
                s.skipPlain(remaining);
                pos += before - remaining;
                if (remaining <= 0 || pos > size) break;
            }
            pos += charBytes(takeChar(s, remaining));
        }
        if (pos > size) {
            r.stop = ItemScan::Stop::Cut;
            return r;
        }
        item.end = pos;
        r.items.push_back(item);
    }
    r.stop = ItemScan::Stop::Count;
    return r;
}

FormItems scanFormItems(ObjectStream &s, int32_t size) {
    FormItems f;
    int32_t pos = 0;
    while (pos + FC_ITEM_HEAD <= size) {
        int32_t length = definitionItemLength(s);
        pos += FC_ITEM_HEAD;
        if (length == 0) continue;
        bool named = false;
        while (length > 0 && pos <= size) {
            const ItemChar c = takeChar(s, length);
            pos += charBytes(c);
            if (c.attributed && (c.attr & FC_ATTR_NAME_MARK)) named = true;
        }
        if (pos > size) break;
        ++f.nonEmpty;
        if (named) ++f.named;
    }
    return f;
}

} // namespace fcdb::recovery
