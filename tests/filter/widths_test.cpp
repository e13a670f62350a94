// widths_test.cpp: display widths from the column-spec object's W entries or measured from the
// first record, and the old variant's field count.
#include <gtest/gtest.h>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

static std::vector<FieldSeen> FieldsOf(const fcw::Database &db) {
    TestHost host(fcw::Write(db).bytes);
    EXPECT_EQ(host.Open(), 0);
    host.Section();
    return host.Fields();
}

TEST(Widths, ColumnSpecEntries) {
    struct Case {
        const char *entry;
        uint32_t width;
    };
    const Case cases[] = {
        {"W15", 15},  {"w1x2", 12},  {"12W", 10},     {"W0", 10},   {"W", 10}, {"W2509", 250},
        {"W251", 10}, {"W250", 250}, {"size W 7", 7}, {"W1W2", 12}, {"", 10},
    };
    fcw::Database db = NamedDb(true, {std::vector<std::string>(std::size(cases), "v")});
    db.columnSpec.emplace();
    for (const Case &c : cases) db.columnSpec->push_back(fcw::Plain(c.entry));
    auto fields = FieldsOf(db);
    ASSERT_EQ(fields.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(fields[i].width, cases[i].width) << cases[i].entry;
}

TEST(Widths, ColumnSpecDecodesAttributedCharacters) {
    fcw::Database db = NamedDb(true, {{"v", "v"}});
    db.columnSpec =
        std::vector<fcw::Bytes>{fcw::Cat({fcw::Attributed(0xD7, 0x00), fcw::Plain("33")}), fcw::Plain("W4")};
    auto fields = FieldsOf(db);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].width, 33u);
    EXPECT_EQ(fields[1].width, 4u);
}

TEST(Widths, MeasuredFromTheFirstRecord) {
    struct Case {
        std::string value;
        uint32_t width;
    };
    const std::vector<Case> cases = {
        {"   abc   ", 10}, // j = 5
        {"abcdefghi", 11}, // nine visible characters
        {std::string(300, 'z'), 250},
        {"abcdefgh\rij", 13},          // a line break counts as one column
        {"abcdefgh \rij", 14},         // ... and so does a space before it
        {"\r\r  abcdefghij  \r ", 12}, // blanks and breaks around the value do not count
        {"", 10},
    };
    for (bool newVariant : kVariants) {
        std::vector<std::string> first;
        for (const Case &c : cases)
            if (!(c.value.empty() && !newVariant)) // an empty item ends the old field count
                first.push_back(c.value);
        fcw::Database db =
            NamedDb(newVariant, {first, std::vector<std::string>(first.size(), "wider than anything here")});
        auto fields = FieldsOf(db);
        ASSERT_EQ(fields.size(), first.size()) << VariantName(newVariant);
        size_t k = 0;
        for (const Case &c : cases) {
            if (c.value.empty() && !newVariant) continue;
            EXPECT_EQ(fields[k++].width, c.width) << VariantName(newVariant) << " '" << c.value << "'";
        }
    }
}

TEST(Widths, OldVariantCountsFieldsUpToTheFirstEmptyItem) {
    fcw::Database db = NamedDb(false, {{"a", "b", "c", "", "e"}});
    EXPECT_EQ(FieldsOf(db).size(), 3u);
}

TEST(Widths, FieldsFrom256OnAreWidth10) {
    for (bool newVariant : kVariants) {
        std::vector<std::string> values(300, std::string(20, 'w'));
        auto fields = FieldsOf(NamedDb(newVariant, {values}));
        ASSERT_EQ(fields.size(), 300u) << VariantName(newVariant);
        EXPECT_EQ(fields[255].width, 22u);
        EXPECT_EQ(fields[256].width, 10u);
        EXPECT_EQ(fields[299].width, 10u);
    }
}

// The open walks the first record's chain with small reads and measures it with whole buffers;
// an input that answers those differently (here the walk's read of the record's first block
// fails, so the walk sees a one-block record) may show the measuring a chain that loops. Its
// data ends where the chain comes round, as a record's does, instead of counting 32768 fields
// of 30840 bytes each round the loop.
TEST(Widths, AFirstRecordWhoseChainComesRoundEndsThere) {
    fcw::Written w = fcw::Write(NamedDb(false, {{std::string(400, 'x')}}));
    const std::vector<int> &blocks = w.recordBlocks[0];
    ASSERT_EQ(blocks.size(), 4u);
    // The item ends in the last block; the bytes after it read as an item head of 0x7878.
    for (size_t i = 26; i < 128; ++i) w.bytes[static_cast<size_t>(blocks.back()) * 128 + i] = 'x';
    fcw::PutWordLE(w.bytes, static_cast<size_t>(blocks.back()) * 128, static_cast<uint16_t>(blocks[0]));
    TestHost host(w.bytes);
    const int32_t first = blocks[0] * 128;
    host.failRead = [first](int32_t offset, uint32_t size) { return size == 8 && offset == first; };
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    EXPECT_EQ(host.Fields(), (std::vector<FieldSeen>{{"F0", 250}, {"", 250}}));
    EXPECT_LE(host.calls.size(), 64u);
}
