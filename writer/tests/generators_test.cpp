// Tests of the generators and of the committed example databases made from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "generators.h"
#include "walk.h"

namespace fcw {
namespace {

// Checks ready-made databases by writing them out and examining the bytes. The committed examples
// must match fresh generator output byte for byte, the contact list must contain the awkward
// values it exists to show, and the large databases must reach the format's limits without being
// refused. For the old variant, the first record's chain is read back and its items are counted as
// a reader would.
Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool Contains(const Bytes &hay, const Bytes &needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Counts the items of a record stream up to the first of length 0 or below, the way an
// old-variant reader counts fields.
int ItemsBeforeEmpty(const Bytes &stream) {
    int n = 0;
    size_t at = 0;
    while (at + 1 < stream.size()) {
        // Lengths are big-endian, unlike the little-endian words in block heads. The signed cast
        // makes 0x8000 and above negative, so such a length also ends the count.
        int length = static_cast<int16_t>((stream[at] << 8) | stream[at + 1]);
        if (length <= 0) break;
        ++n;
        at += 2 + static_cast<size_t>(length);
    }
    return n;
}

TEST(Examples, CommittedFilesEqualGeneratorOutput) {
    EXPECT_EQ(ReadFile(FC_EXAMPLES_DIR "/contacts-new.fcdb"), Write(ContactList(true)).bytes)
        << "regenerate with: fcwrite-examples examples/data";
    EXPECT_EQ(ReadFile(FC_EXAMPLES_DIR "/contacts-old.fcdb"), Write(ContactList(false)).bytes)
        << "regenerate with: fcwrite-examples examples/data";
}

TEST(Generators, ContactListHasTheAdvertisedContent) {
    for (bool newVariant : {true, false}) {
        SCOPED_TRACE(newVariant ? "new" : "old");
        Database db = ContactList(newVariant);
        ASSERT_EQ(db.formItems.size(), 12u);
        ASSERT_GE(db.records.size(), 10u);
        for (const auto &r : db.records) ASSERT_EQ(r.size(), 12u);
        // An empty value in the first record would end an old-variant reader's field count early,
        // so all twelve must have content.
        for (const Bytes &v : db.records[0]) EXPECT_FALSE(v.empty());
        EXPECT_EQ(db.columnSpec.has_value(), newVariant);
        EXPECT_TRUE(Contains(db.formItems[1], Name("Last Name")));

        bool longValue = false, hyphenBreak = false, multiLine = false;
        for (const auto &r : db.records)
            for (const Bytes &v : r) {
                longValue |= v.size() > 300;
                hyphenBreak |= Contains(v, Plain("data-\rbase"));
                // Byte 13 is the line break; two of them make a value of at least three lines.
                multiLine |= std::count(v.begin(), v.end(), 13) >= 2;
            }
        EXPECT_TRUE(longValue);
        EXPECT_TRUE(hyphenBreak);
        EXPECT_TRUE(multiLine);

        Written w = Write(db);
        if (!newVariant) {
            // The old variant's field count comes from the first record.
            Bytes first = test::ChainData(w.bytes, w.recordBlocks[0][0], 4);
            EXPECT_EQ(ItemsBeforeEmpty(first), 12);
        }
    }
}

TEST(Generators, LargeDatabasesFitTheFormat) {
    for (bool newVariant : {true, false}) {
        SCOPED_TRACE(newVariant ? "new" : "old");
        Written many = Write(ManyRecords(newVariant, 30000, 6));
        EXPECT_EQ(many.recordBlocks.size(), 30000u);
        EXPECT_EQ(test::Word(many.bytes, 6), 30000);

        Database wide = WideRecords(newVariant, 3, 5, 301);
        for (const auto &r : wide.records)
            for (const Bytes &v : r) {
                ASSERT_EQ(v.size(), 301u);
                // Blanks at either end could be trimmed by a reader, which would hide a wrong
                // length.
                EXPECT_NE(v.front(), ' ');
                EXPECT_NE(v.back(), ' ');
            }
        EXPECT_NO_THROW(Write(wide));
    }
    // One-byte values keep this small: 32768 items of 3 bytes plus the closing empty item make
    // 98306 bytes, far below the block limit.
    Database fields = WideRecords(false, 1, 32768, 1);
    Written w = Write(fields);
    EXPECT_EQ(ItemsBeforeEmpty(test::ChainData(w.bytes, w.recordBlocks[0][0], 4)), 32768);
    Written newFields = Write(WideRecords(true, 1, 32768, 1));
    EXPECT_EQ(test::Word(newFields.bytes, 22), -32768); // 0x8000: last field index 32767
}

} // namespace
} // namespace fcw
