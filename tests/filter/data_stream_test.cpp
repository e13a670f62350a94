// data_stream_test.cpp: an object's content flows across its blocks with their heads stepped
// over, and characters decode with their attribute bytes.
#include <gtest/gtest.h>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

static std::string Pattern(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

static std::vector<std::vector<std::string>> ReadAll(const fcw::Bytes &file) {
    TestHost host(file);
    EXPECT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    return host.Records();
}

TEST(DataStream, AValueSpanningBlocksArrivesWithoutTheBlockHeads) {
    // 300 bytes from the first record block on: bytes 4..127, then 2..127 of the next block,
    // then the third; in the old variant through links to blocks anywhere in the file.
    std::string value = Pattern(300);
    for (bool newVariant : kVariants) {
        for (uint32_t seed : {0u, 5u}) {
            if (newVariant && seed != 0) continue;
            fcw::Database db = NamedDb(newVariant, {{value, "after"}, {"next", value}});
            db.shuffleSeed = seed;
            fcw::Written w = fcw::Write(db);
            ASSERT_GE(w.recordBlocks[0].size(), 3u);
            auto records = ReadAll(w.bytes);
            std::vector<std::vector<std::string>> expected = {{value, "after"}, {"next", value}};
            EXPECT_EQ(records, expected) << VariantName(newVariant) << " seed " << seed;
        }
    }
}

TEST(DataStream, AttributedCharactersTakeTwoOrThreeBytes) {
    for (bool newVariant : kVariants) {
        fcw::Database db = NamedDb(newVariant, {{"", "tail"}});
        db.records[0][0] =
            fcw::Cat({fcw::Attributed(0xC1, 0x48, 0x00), fcw::Plain("b"), fcw::Attributed(0xC1, 0x00), fcw::Plain("c"),
                      fcw::Attributed(0xE4, 0x08), fcw::Attributed(0xA0, 0x40, 0x01), fcw::Plain("d")});
        auto records = ReadAll(fcw::Write(db).bytes);
        ASSERT_EQ(records.size(), 1u);
        // 0x48 keeps the high bit and has an extra byte; 0x00 clears it; 0xA0 without 0x08 is a space.
        EXPECT_EQ(records[0][0], "\xC1"
                                 "bAc\xE4 d")
            << VariantName(newVariant);
        EXPECT_EQ(records[0][1], "tail");
    }
}

TEST(DataStream, PlainLineBreakCountsTwoOnlyInTheNewVariant) {
    // "ab", line break, "c" is announced as 5 in the new variant and 4 in the old; either way
    // the item is consumed after its four bytes and the next field is intact.
    for (bool newVariant : kVariants) {
        EXPECT_EQ(fcw::ItemLength(fcw::Plain("ab\rc"), newVariant), newVariant ? 5 : 4);
        auto records = ReadAll(fcw::Write(NamedDb(newVariant, {{"ab\rc", "next"}})).bytes);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], (std::vector<std::string>{"ab c", "next"})) << VariantName(newVariant);
    }
}
