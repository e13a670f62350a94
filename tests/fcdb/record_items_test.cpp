// record_items_test.cpp: the scans of a record's items, whose values of printable characters are
// stepped over a word at a time, against a reading of one character at a time, and the shape
// scan against the full one.
#include "recover/findings.h"
#include "recover/record_items.h"

#include "fcitems.h"
#include "fcwords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace fcdb::recovery;

namespace {

// The items read one character at a time through fcitems.h, as the filter reads them.
struct Reference {
    ItemScan scan;
    // Entry b counts the control characters whose first byte lies in block b. The vector grows
    // only as far as the last block holding one, so it stays empty for a record without any, and
    // the scans must size theirs alike to compare equal.
    std::vector<int> controls;
};

// Reads up to `most` items; when that limit ends the loop, `stop` keeps its default value.
Reference readOneByOne(const std::vector<unsigned char> &data, bool newVariant, int most) {
    struct Source {
        const std::vector<unsigned char> &data;
        bool newVariant;
        std::size_t pos = 0;
        // Past the end this still advances `pos`, so `pos > data.size()` afterwards shows that a
        // read ran out of data.
        uint8_t NextByte() { return pos < data.size() ? data[pos++] : (++pos, 255); }
        bool NewVariant() const { return newVariant; }
    } s{data, newVariant};
    Reference r;
    while (static_cast<int>(r.scan.items.size()) < most) {
        if (s.pos + FC_ITEM_HEAD > data.size()) {
            r.scan.stop = ItemScan::Stop::DataEnd;
            return r;
        }
        // A braced list is evaluated left to right, so `start` takes the head's offset before
        // reading the length moves `pos` on.
        ItemSpan item{static_cast<int32_t>(s.pos), 0, FcTakeRecordItemLength(s)};
        if (item.length < 0) {
            r.scan.stop = ItemScan::Stop::Negative;
            r.scan.stopped = item;
            return r;
        }
        // `left` counts down by what each character costs, which need not be its number of bytes.
        // At `pos == data.size()` one more read is let through, since only that read carries `pos`
        // past the end and shows the value as cut.
        for (int32_t left = item.length; left > 0 && s.pos <= data.size();) {
            const std::size_t at = s.pos;
            const FcChar c = FcTakeChar(s, &left);
            if (!c.attributed && c.value < 0x20 && c.value != FC_LINE_BREAK && at < data.size()) {
                const std::size_t block = blockOfOffset(static_cast<int32_t>(at), FC_RECORD_DATA);
                if (r.controls.size() <= block) r.controls.resize(block + 1, 0);
                ++r.controls[block];
            }
        }
        // A value ending exactly with the data is whole. One cut short is not added to the items;
        // it goes to `stopped` with `end` still 0, as a negative length does, and `same` compares
        // that 0 too.
        if (s.pos > data.size()) {
            r.scan.stop = ItemScan::Stop::Cut;
            r.scan.stopped = item;
            return r;
        }
        // The end is where reading stopped; it lies past the announced length when the last
        // character's extra bytes overrun it.
        item.end = static_cast<int32_t>(s.pos);
        r.scan.items.push_back(item);
    }
    return r;
}

bool same(const ItemSpan &a, const ItemSpan &b) { return a.start == b.start && a.end == b.end && a.length == b.length; }

// Holds both scans to the reference under the same limit. The ASSERT on the item count guards the
// indexing below it and leaves only this helper, so the caller goes on to its next case.
void expectAgree(const std::vector<unsigned char> &data, bool newVariant, int most, const std::string &name) {
    SCOPED_TRACE(name);
    const Reference want = readOneByOne(data, newVariant, most);
    std::vector<int> controls, shapeControls;
    const ItemScan got = scanRecordItems(data, newVariant, most, &controls);
    EXPECT_EQ(got.stop, want.scan.stop);
    ASSERT_EQ(got.items.size(), want.scan.items.size());
    for (std::size_t i = 0; i < got.items.size(); ++i) EXPECT_TRUE(same(got.items[i], want.scan.items[i])) << i;
    EXPECT_TRUE(same(got.stopped, want.scan.stopped));
    EXPECT_EQ(controls, want.controls);

    const ItemShape shape = scanItemShape(data, newVariant, most, &shapeControls);
    EXPECT_EQ(shape.stop, want.scan.stop);
    EXPECT_EQ(shape.count, static_cast<int>(want.scan.items.size()));
    // `back()` needs at least one item, so `last` goes unchecked when there is none.
    if (!want.scan.items.empty()) {
        EXPECT_TRUE(same(shape.last, want.scan.items.back()));
    }
    EXPECT_TRUE(same(shape.stopped, want.scan.stopped));
    EXPECT_EQ(shapeControls, want.controls);
    int total = 0;
    for (int c : want.controls) total += c;
    EXPECT_EQ(shape.controls, total);
}

// The length is written high byte first and counts the raw bytes of `content`, whatever the
// variant makes of a line break.
std::vector<unsigned char> item(const std::string &content) {
    std::vector<unsigned char> v(content.size() + FC_ITEM_HEAD);
    v[0] = static_cast<unsigned char>(content.size() >> 8);
    v[1] = static_cast<unsigned char>(content.size() & 0xFF);
    for (std::size_t i = 0; i < content.size(); ++i) v[FC_ITEM_HEAD + i] = static_cast<unsigned char>(content[i]);
    return v;
}

// `padTo` only lengthens. Padding zeros read as heads of empty items: the first case below has 74
// bytes padded to 124, so its 8 items are followed by 25 empty ones.
std::vector<unsigned char> join(std::initializer_list<std::vector<unsigned char>> parts, std::size_t padTo = 0) {
    std::vector<unsigned char> all;
    for (const auto &p : parts)
        for (unsigned char b : p) all.push_back(b);
    if (all.size() < padTo) all.resize(padTo, 0);
    return all;
}

TEST(RecordItems, ScansAgreeWithAReadingOfOneCharacterAtATime) {
    const std::string accented = "M\x84\x08ller";    // an attributed letter amid printable ones
    const std::string straddling = "ab\x84\x48\x01"; // its attribute's extra byte past the length
    struct Case {
        const char *name;
        std::vector<unsigned char> data;
        bool newVariant;
    };
    // The head announces 28 characters, but only 10 bytes follow it in the 12 kept.
    std::vector<unsigned char> cutShort = item("a value longer than the data");
    cutShort.resize(12);
    std::vector<unsigned char> straddle = item(straddling);
    straddle[1] = 3; // the length ends inside the attributed letter
    // In the new variant "one\rtwo" announces 7 but costs 8, so the value ends before its last
    // "o", which is then read as the high byte of the next head. The literal with \x03 is split
    // before its "b" because a hex escape takes in every hex digit after it.
    const std::vector<Case> cases = {
        {"printable values, every length around a word",
         join({item(""), item("a"), item("1234567"), item("12345678"), item("123456789"), item("a sixteen-byte v"),
               item("seventeen bytes.."), item("")},
              124),
         false},
        {"a short value at the very end of the data", join({item("abc"), item("x")}), false},
        {"a value ending the data exactly", join({item("eight by")}), false},
        {"accented letters", join({item(accented), item("plain"), item("")}, 124), false},
        {"an attributed letter past the announced length", join({straddle, item("")}, 40), false},
        {"controls in a further block",
         join({item(std::string(150, 'x')),
               item("a\x01\x02\x03"
                    "b"),
               item("")},
              250),
         false},
        {"a line break, which the new variant counts twice", join({item("one\rtwo"), item("")}, 30), true},
        {"a line break in the old variant", join({item("one\rtwo"), item("")}, 30), false},
        {"a negative length", join({item("ok"), {0x80, 0x01, 'z'}}, 20), false},
        {"a value cut short by the data's end", cutShort, false},
        {"no room for another head", join({item("abc"), {0x00}}), false},
    };
    // Small limits end a scan before the fault is reached: with the negative length, 1 stops after
    // "ok" and 2 meets the bad head.
    for (const Case &c : cases)
        for (int most : {1, 2, 3, 100})
            expectAgree(c.data, c.newVariant, most, std::string(c.name) + ", most " + std::to_string(most));
}

TEST(RecordItems, ScansAgreeOnRandomRecords) {
    // Heads of plausible lengths over bytes of every kind, printable ones the most common.
    std::mt19937 random(20270104);
    // The fixed seed gives the same records on every run, so a failing round can be repeated by
    // its number.
    for (int round = 0; round < 2000; ++round) {
        std::vector<unsigned char> data;
        const std::size_t size = 4 + random() % 400;
        while (data.size() < size) {
            const int length = static_cast<int>(random() % 24);
            // About one head in fifty has its top bit set, which makes the length negative.
            data.push_back(random() % 50 == 0 ? 0x80 : 0);
            data.push_back(static_cast<unsigned char>(length));
            for (int k = 0; k < length; ++k) {
                const unsigned kind = random() % 40;
                data.push_back(static_cast<unsigned char>(kind == 0   ? random() % 0x20
                                                          : kind == 1 ? 0x80 + random() % 0x80
                                                                      : 0x20 + random() % 0x60));
            }
        }
        // The loop overshoots `size` by up to a whole item; trimming back leaves many records
        // ending inside a value or a head.
        data.resize(size);
        expectAgree(data, round % 2 == 1, 1 + static_cast<int>(random() % 20), "round " + std::to_string(round));
    }
}

// The run of printable bytes, found a word at a time, ends where a byte-by-byte look ends it:
// at each kind of byte that ends it, at every place in and across the words, and at the limit.
TEST(RecordItems, PrintableRunEndsWhereTheFirstUnprintableByteStands) {
    // 0x1F and 0x80 stand just outside the printable range at either end.
    for (const unsigned char stop : {0x00, 0x0D, 0x1F, 0x80, 0xC6, 0xFF}) {
        for (int at = 0; at < 20; ++at) {
            std::vector<unsigned char> bytes(24, 'a');
            // A space, the lowest printable byte, must not end the run. It is written before the
            // stop byte, which replaces it when `at` is 3.
            bytes[3] = ' ';
            bytes[static_cast<std::size_t>(at)] = stop;
            for (int most = 0; most <= 24; ++most) {
                // With the stop at 9, a limit of 5 gives 5 and a limit of 20 gives 9; the bytes
                // after the stop are printable again, so a run that missed it would come out too
                // long.
                const int expected = std::min(at, most);
                EXPECT_EQ(FcPrintableRun(bytes.data(), most), expected)
                    << "byte " << int(stop) << " at " << at << ", most " << most;
            }
        }
    }
}

} // namespace
