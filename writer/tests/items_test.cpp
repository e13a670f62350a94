// Tests of the character encoders, the item-length rule and the item heads in the file.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fcwriter.h"
#include "walk.h"

namespace fcw {
namespace {

// Pins down the encoding from single characters up to item heads in a written file. The encoders
// are compared with literal bytes, the length rule is tried on content where byte 13 is or is not
// a line break, and the last test finds the resulting lengths in the form block and in a record's
// joined data, for both variants.
TEST(Characters, EncodersGiveTheFileBytes) {
    struct Case {
        const char *what;
        Bytes got, want;
    };
    const Case cases[] = {
        {"name", Name("A b"), {0xC1, 0x10, 0xA0, 0x10, 0xE2, 0x10}},
        {"name keeps a high character", Name("\xE9"), {0xE9, 0x18}},
        {"continuation", Continuation(), {0xA0, 0x40, 0x01}},
        {"continuation with a first byte", Continuation(0xC1), {0xC1, 0x40, 0x01}},
        {"three bytes set 0x40", Attributed(0x80, 0x08, 0x00), {0x80, 0x48, 0x00}},
        {"cat", Cat({Plain("a\r"), Attributed(0x80, 0x01)}), {'a', 13, 0x80, 0x01}},
    };
    for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // A first byte without the 0x80 bit would read as a plain character, so 0x41 and 0x7F are
    // refused.
    EXPECT_THROW(Attributed(0x41, 0x00), std::invalid_argument);
    EXPECT_THROW(Attributed(0x7F, 0x00, 0x00), std::invalid_argument);
    EXPECT_THROW(Attributed(0x80, 0x40), std::invalid_argument); // would need a third byte
}

TEST(Items, LengthCountsPlainLineBreakTwiceInNewVariant) {
    struct Case {
        const char *what;
        Bytes content;
        int newLength, oldLength;
    };
    const Case cases[] = {
        {"empty", {}, 0, 0},
        {"ab CR c", Plain("ab\rc"), 5, 4},
        {"only line breaks", Plain("\r\r"), 4, 2},
        {"attribute byte 13 is no line break", Attributed(0xC1, 0x0D), 2, 2},
        {"extra byte 13 is no line break", Attributed(0xC1, 0x00, 0x0D), 3, 3},
        {"line break after an attributed char", Cat({Attributed(0xC1, 0x01), Plain("\r")}), 4, 3},
        {"truncated attributed char", {0xC1}, 1, 1},
    };
    // The new length exceeds the byte count by one for each plain line break: "ab", CR, "c" is 4
    // bytes but counts 5.
    for (const Case &c : cases) {
        EXPECT_EQ(ItemLength(c.content, true), c.newLength) << c.what;
        EXPECT_EQ(ItemLength(c.content, false), c.oldLength) << c.what;
    }
}

TEST(Items, HeadsInTheFile) {
    for (bool newVariant : {true, false}) {
        SCOPED_TRACE(newVariant ? "new" : "old");
        Database db;
        db.newVariant = newVariant;
        db.formItems = {Plain("x\r")};
        db.records = {{Plain(std::string(300, 'v')), Plain("a\rb")}};
        Written w = Write(db);
        const Bytes &f = w.bytes;
        // The form's items start at byte 8 of its first block, whereas record data starts at byte
        // 4.
        size_t form = static_cast<size_t>(w.formBlocks[0]) * 128 + 8;
        EXPECT_EQ(f[form], 0);
        EXPECT_EQ(f[form + 1], newVariant ? 3 : 2);
        Bytes data =
            newVariant ? test::RunData(f, w.recordBlocks[0][0], 4) : test::ChainData(f, w.recordBlocks[0][0], 4);
        EXPECT_EQ(data[0], 0x01); // 300, big-endian
        EXPECT_EQ(data[1], 0x2C);
        // The second head follows 2 + 300 bytes of the first item. That is in the record's third
        // block, so the block heads must have been stripped for this index to hold.
        EXPECT_EQ(data[302], 0);
        EXPECT_EQ(data[303], newVariant ? 4 : 3);
    }
}

} // namespace
} // namespace fcw
