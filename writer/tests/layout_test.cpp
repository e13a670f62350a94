// Tests of the file layout Write() produces: header fields, new-variant runs, old-variant
// chains (also shuffled, with deleted records left among them), the block-number limit and input that has no layout.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "fcwriter.h"
#include "walk.h"

namespace fcw {
namespace {

using test::ChainData;
using test::RunData;
using test::Word;

// Writes small databases and checks the result both against literal offsets and by following the
// links in the bytes. Most tests start from the three-record database built here, change one
// aspect, and compare the blocks a reader would visit with the block numbers the writer reports.
// New-variant tests look at consecutive runs, old-variant tests at chains in plain and shuffled
// order, and the last ones at the block-number limit and at refused input.
Database Small(bool newVariant) {
    Database db;
    db.newVariant = newVariant;
    db.formItems = {Cat({Name("Name"), Plain(":____")}), Cat({Name("City"), Plain(":__")})};
    if (newVariant) db.columnSpec = std::vector<Bytes>{Plain("W15"), Plain("W8")};
    db.records = {{Plain("Smith"), Plain("Paris")}, {Plain("Jones"), Plain("Rome")}, {Plain("Li"), Plain("Oslo")}};
    return db;
}

// Data read back runs to the end of the last block, zero padding included, so comparisons cut it
// to the expected length. n must not exceed b.size().
Bytes Prefix(const Bytes &b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

TEST(Header, ConsistentValuesForBothVariants) {
    for (bool newVariant : {true, false}) {
        SCOPED_TRACE(newVariant ? "new" : "old");
        Written w = Write(Small(newVariant));
        const Bytes &f = w.bytes;
        ASSERT_EQ(f.size() % 128, 0u);
        EXPECT_EQ(Word(f, 0), w.formBlocks.front());
        EXPECT_EQ(Word(f, 6), 3);
        // The length byte covers the eight letters, the variant byte and three trailing spaces: 8
        // + 1 + 3 = 12.
        EXPECT_EQ(f[8], 12);
        EXPECT_EQ(std::string(f.begin() + 9, f.begin() + 17), "GERBILDB");
        if (newVariant) {
            EXPECT_EQ(f[17], '3');
            // This word depends on the variant: the highest block number here, the first record's
            // block in the old variant.
            EXPECT_EQ(Word(f, 2), static_cast<int>(f.size() / 128) - 1);
            EXPECT_EQ(Word(f, 22), 2);
            EXPECT_EQ(Word(f, 32), w.specBlocks.front());
            EXPECT_EQ(w.formBlocks.front(), 8); // objects start after the eight header blocks
        } else {
            EXPECT_EQ(f[17], '2');
            EXPECT_EQ(Word(f, 2), w.recordBlocks.front().front());
        }
        // Rest of the header area is zero except the signature's tail.
        for (size_t i = 21; i < (newVariant ? 8u : 1u) * 128; ++i)
            if (!(newVariant && (i == 22 || i == 23 || i == 32 || i == 33))) {
                // Skipped are bytes 22-23, the field count, and 32-33, the column-spec block,
                // which only the new variant fills.
                ASSERT_EQ(f[i], 0) << "byte " << i;
            }
    }
}

TEST(Header, NoneValuesAndOverrides) {
    Database db = Small(true);
    db.columnSpec.reset();
    // With no column spec the word is 0xFFFF, which reads as -1 and cannot be mistaken for a block
    // number.
    EXPECT_EQ(Word(Write(db).bytes, 32), -1);

    Database old = Small(false);
    old.records.clear();
    Written empty = Write(old);
    EXPECT_EQ(Word(empty.bytes, 2), -1);
    EXPECT_EQ(Word(empty.bytes, 6), 0);

    // Overrides go into the header as given, even where they contradict the content: three records
    // are stored but the count says 0, and a spec block is named though there is no spec.
    db.recordCount = 0;
    db.fieldCount = -5;
    db.formBlock = 300;
    db.lastBlock = 7;
    db.specBlock = 12;
    // Only the header byte changes. The layout still follows newVariant, which is why word 2 is
    // checked as the last block.
    db.variantChar = ' ';
    Bytes f = Write(db).bytes;
    EXPECT_EQ(Word(f, 6), 0);
    EXPECT_EQ(Word(f, 22), -5);
    EXPECT_EQ(Word(f, 0), 300);
    EXPECT_EQ(Word(f, 2), 7);
    EXPECT_EQ(Word(f, 32), 12);
    EXPECT_EQ(f[17], ' ');

    old = Small(false);
    // An override of -1 counts as set, so the chain looks empty although three records were laid
    // out.
    old.firstRecordBlock = -1;
    EXPECT_EQ(Word(Write(old).bytes, 2), -1);
}

TEST(NewVariant, RunsCarryMarkersCountsAndData) {
    Database db = Small(true);
    db.looseBlocks = {0x00, 0x01};
    Bytes long300(300, 'x');
    // The second record has no items and still takes a block of its own, so every record keeps a
    // number.
    db.records = {{long300}, {}};
    Written w = Write(db);
    const Bytes &f = w.bytes;
    auto at = [&](int block, int byte) { return f[static_cast<size_t>(block) * 128 + static_cast<size_t>(byte)]; };

    EXPECT_EQ(at(8, 0), 0x00);
    EXPECT_EQ(at(9, 0), 0x01);
    EXPECT_EQ(w.formBlocks, std::vector<int>({10}));
    EXPECT_EQ(w.specBlocks, std::vector<int>({11}));
    ASSERT_EQ(w.recordBlocks.size(), 2u);
    EXPECT_EQ(w.recordBlocks[0], std::vector<int>({12, 13, 14})); // 302 bytes: 124 + 126 + 52
    EXPECT_EQ(w.recordBlocks[1], std::vector<int>({15}));
    // 8 header + 2 loose + 1 form + 1 spec + 3 + 1 record blocks = 16, hence 15 as the last
    // number.
    EXPECT_EQ(f.size(), 16u * 128);
    EXPECT_EQ(Word(f, 2), 15);

    struct Run {
        int block, marker, count;
    };
    for (Run r : {Run{10, 0x82, 1}, Run{11, 0x83, 1}, Run{12, 0x81, 3}, Run{15, 0x81, 1}}) {
        EXPECT_EQ(at(r.block, 0), r.marker) << "block " << r.block;
        EXPECT_EQ(Word(f, static_cast<size_t>(r.block) * 128 + 2), r.count) << "block " << r.block;
        // Later blocks of a run repeat the marker without its top bit, so 0x81 becomes 0x01 and a
        // run's start can be told from its middle.
        for (int k = 1; k < r.count; ++k) EXPECT_EQ(at(r.block + k, 0), r.marker & 0x7F);
    }

    Bytes expected = Cat({{0x01, 0x2C}, long300});
    Bytes data = RunData(f, 12, 4);
    EXPECT_EQ(Prefix(data, expected.size()), expected);
    Bytes form = RunData(f, 10, 8);
    // Name() uses two bytes a character, so the item is 4 * 2 + 5 = 13 bytes, behind a 2-byte
    // head.
    EXPECT_EQ(Prefix(form, 2 + 13), Cat({{0, 13}, Name("Name"), Plain(":____")}));
    EXPECT_EQ(Prefix(RunData(f, 11, 4), 5), Cat({{0, 3}, Plain("W15")}));
}

// Walks every chain from the header alone and compares with what was put in.
TEST(OldVariant, ChainsStayWalkableWhenShuffled) {
    Database db;
    db.newVariant = false;
    // Forty items make 860 bytes of form data, enough for a chain of seven blocks. Each item stays
    // below 256 bytes, so the high byte of its length is 0 in the expected data below.
    for (int i = 0; i < 40; ++i) db.formItems.push_back(Cat({Name("Field " + std::to_string(i)), Plain(":___")}));
    // First values run from 1 to 378 bytes, which gives record chains of one to four blocks.
    for (int r = 0; r < 25; ++r)
        db.records.push_back({Plain(std::string(static_cast<size_t>(r * 37 % 400 + 1), 'a' + r % 26)), Plain("z")});
    db.looseBlocks = {0x00};

    Written inOrder = Write(db);
    for (uint32_t seed : {0u, 1u, 0xC0FFEEu}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        db.shuffleSeed = seed;
        Written w = Write(db);
        const Bytes &f = w.bytes;
        EXPECT_EQ(f.size(), inOrder.bytes.size());
        EXPECT_EQ(Write(db).bytes, f); // deterministic
        if (seed != 0) {
            // Without this check a seed that had no effect would pass everything below.
            EXPECT_NE(w.recordBlocks, inOrder.recordBlocks);
        }

        std::multiset<int> visited;
        std::vector<int> blocks;
        Bytes form = ChainData(f, Word(f, 0), 8, &blocks);
        EXPECT_EQ(blocks, w.formBlocks);
        visited.insert(blocks.begin(), blocks.end());
        Bytes expectedForm;
        for (const Bytes &item : db.formItems)
            expectedForm.insert(expectedForm.end(), {0, static_cast<uint8_t>(item.size())}),
                expectedForm.insert(expectedForm.end(), item.begin(), item.end());
        EXPECT_EQ(Prefix(form, expectedForm.size()), expectedForm);

        size_t r = 0;
        // Word 2 has the same role in the header and in a record's first block: it names the next
        // record to read, and -1 ends the walk.
        for (int first = Word(f, 2); first != -1; first = Word(f, static_cast<size_t>(first) * 128 + 2), ++r) {
            // This keeps db.records[r] in range and also stops the walk if the links form a loop.
            ASSERT_LT(r, db.records.size());
            blocks.clear();
            Bytes data = ChainData(f, first, 4, &blocks);
            EXPECT_EQ(blocks, w.recordBlocks[r]);
            visited.insert(blocks.begin(), blocks.end());
            const Bytes &v = db.records[r][0];
            // After the first value come the item "z" with length 1 and the empty item that closes
            // an old-variant record.
            Bytes expected =
                Cat({{static_cast<uint8_t>(v.size() >> 8), static_cast<uint8_t>(v.size())}, v, {0, 1, 'z', 0, 0}});
            EXPECT_EQ(Prefix(data, expected.size()), expected);
        }
        EXPECT_EQ(r, db.records.size());
        // Every block but the header and the loose one belongs to exactly one chain.
        EXPECT_EQ(visited.size(), f.size() / 128 - 2);
        // The multiset keeps repeats and the set drops them, so equal sizes mean no block was
        // visited twice.
        EXPECT_EQ(std::set<int>(visited.begin(), visited.end()).size(), visited.size());
        EXPECT_EQ(visited.count(0), 0u);
    }
}

// Deleted records keep their blocks and their link to the record that followed them, but the
// record chain from the header passes them by.
TEST(OldVariant, DeletedRecordsStayOutOfTheChain) {
    Database db = Small(false);
    db.shuffleSeed = 7;
    // The number after the items is the index of the live record that followed. The first entry's
    // stream is 6 + 302 + 2 = 310 bytes, or 124 + 126 + 60.
    db.deletedRecords = {{{Plain("Gone"), Plain(std::string(300, 'g'))}, 1}, // before "Jones", three blocks
                         {{Plain("Last"), Plain("X")}, 3},                   // after the last record
                         {{Plain("First"), Plain("Y")}, 0}};
    Written w = Write(db);
    const Bytes &f = w.bytes;
    ASSERT_EQ(w.deletedBlocks.size(), 3u);
    EXPECT_EQ(w.deletedBlocks[0].size(), 3u);

    // Collects the blocks of the form and the live records first, so that the inserts for deleted
    // records below fail on any overlap.
    std::set<int> claimed(w.formBlocks.begin(), w.formBlocks.end());
    size_t r = 0;
    for (int first = Word(f, 2); first != -1; first = Word(f, static_cast<size_t>(first) * 128 + 2), ++r) {
        ASSERT_LT(r, db.records.size());
        std::vector<int> blocks;
        ChainData(f, first, 4, &blocks);
        EXPECT_EQ(blocks, w.recordBlocks[r]);
        claimed.insert(blocks.begin(), blocks.end());
    }
    EXPECT_EQ(r, db.records.size());

    // Listed in the order of deletedRecords, whose positions 1, 3 and 0 lead to the second record,
    // to none and to the first.
    const int nextOf[] = {w.recordBlocks[1].front(), -1, w.recordBlocks[0].front()};
    for (size_t d = 0; d < 3; ++d) {
        SCOPED_TRACE("deleted " + std::to_string(d));
        std::vector<int> blocks;
        Bytes data = ChainData(f, w.deletedBlocks[d].front(), 4, &blocks);
        EXPECT_EQ(blocks, w.deletedBlocks[d]);
        const Bytes &v = db.deletedRecords[d].items[0];
        EXPECT_EQ(Prefix(data, v.size() + 2), Cat({{0, static_cast<uint8_t>(v.size())}, v}));
        EXPECT_EQ(Word(f, static_cast<size_t>(blocks.front()) * 128 + 2), nextOf[d]);
        for (int b : blocks) EXPECT_TRUE(claimed.insert(b).second) << "block " << b << " is in two objects";
    }
    EXPECT_EQ(claimed.size(), f.size() / 128 - 1); // every block but the header
}

// The empty item that ends an old record must lie inside the chain even when the items
// fill the first block exactly.
TEST(OldVariant, RecordEndsWithEmptyItemInsideChain) {
    Database db;
    db.newVariant = false;
    db.formItems = {Name("A")};
    db.records = {{Bytes(122, 'q')}}; // head + content = 124 bytes, the whole first block
    Written w = Write(db);
    // The closing empty item brings the stream to 126 bytes, two more than the first block holds.
    ASSERT_EQ(w.recordBlocks[0].size(), 2u);
    size_t second = static_cast<size_t>(w.recordBlocks[0][1]) * 128;
    EXPECT_EQ(Word(w.bytes, second), -1);
    // The buffer starts zeroed, so these bytes alone prove little; what counts is that the block
    // holding them is linked into the chain.
    EXPECT_EQ(w.bytes[second + 2], 0);
    EXPECT_EQ(w.bytes[second + 3], 0);
    EXPECT_EQ(Word(w.bytes, static_cast<size_t>(w.recordBlocks[0][0]) * 128 + 2), -1); // no next record
}

TEST(Limits, HighestBlockNumberIs32767) {
    // New: 8 header blocks + 1 form block + records of one block each; old: 1 + 1 + records.
    for (bool newVariant : {true, false}) {
        SCOPED_TRACE(newVariant ? "new" : "old");
        Database db;
        db.newVariant = newVariant;
        // A given count switches off the check on the number of records, so the refusal below can
        // only come from the block limit.
        db.recordCount = 1;
        db.records.assign(newVariant ? 32768 - 9 : 32768 - 2, {});
        Written w = Write(db);
        EXPECT_EQ(w.bytes.size(), 32768u * 128);
        if (newVariant) {
            EXPECT_EQ(Word(w.bytes, 2), 32767);
        }
        // One more block would need number 32768, which a signed 16-bit link cannot hold.
        db.records.push_back({});
        EXPECT_THROW(Write(db), std::invalid_argument);
    }
}

TEST(Errors, InputWithoutLayoutIsRefused) {
    // Each case starts from a database that can be written and changes one thing, so a refusal can
    // be put down to that change.
    auto withOld = [](auto change) {
        Database db = Small(false);
        change(db);
        return db;
    };
    auto withNew = [](auto change) {
        Database db = Small(true);
        change(db);
        return db;
    };
    struct Case {
        const char *what;
        Database db;
    };
    const Case cases[] = {
        {"column spec in old", withOld([](Database &d) { d.columnSpec = std::vector<Bytes>{Plain("W3")}; })},
        {"lastBlock in old", withOld([](Database &d) { d.lastBlock = 3; })},
        {"specBlock in old", withOld([](Database &d) { d.specBlock = 3; })},
        {"fieldCount in old", withOld([](Database &d) { d.fieldCount = 3; })},
        {"firstRecordBlock in new", withNew([](Database &d) { d.firstRecordBlock = 3; })},
        {"shuffle in new", withNew([](Database &d) { d.shuffleSeed = 3; })},
        {"deleted record in new", withNew([](Database &d) {
             d.deletedRecords = {{{Plain("a"), Plain("b")}, 0}};
         })},
        {"deleted record past the end", withOld([](Database &d) {
             // With three records, 3 is still valid and means after the last one; 4 is the first
             // position refused.
             d.deletedRecords = {{{Plain("a")}, 4}};
         })},
        {"form item 256", withNew([](Database &d) { d.formItems[0] = Bytes(256, 'a'); })},
        {"form item 256 by line breaks", withNew([](Database &d) { d.formItems[0] = Bytes(128, 13); })},
        {"column-spec item 256", withNew([](Database &d) { (*d.columnSpec)[1] = Bytes(256, 'a'); })},
        {"record item 32768", withOld([](Database &d) { d.records[0][0] = Bytes(32768, 'a'); })},
    };
    for (const Case &c : cases) EXPECT_THROW(Write(c.db), std::invalid_argument) << c.what;

    // The largest items that fit are written.
    EXPECT_NO_THROW(Write(withNew([](Database &d) { d.formItems[0] = Bytes(255, 'a'); })));
    EXPECT_NO_THROW(Write(withOld([](Database &d) { d.formItems[0] = Bytes(128, 13); }))); // counts 1 each
    // 32767 is the largest length that stays positive as a signed 16-bit value. Line breaks would
    // count twice here, so plain letters are used.
    EXPECT_NO_THROW(Write(withNew([](Database &d) { d.records[0][0] = Bytes(32767, 'a'); })));

    Bytes f(10, 0);
    // Offset 9 is inside the ten bytes, but the word's second byte would fall at 10.
    EXPECT_THROW(PutWordLE(f, 9, 1), std::out_of_range);
    EXPECT_THROW(PutByte(f, 10, 1), std::out_of_range);
    // The last offset where a word fits; the low byte goes first.
    PutWordLE(f, 8, 0xBEEF);
    EXPECT_EQ(f[8], 0xEF);
    EXPECT_EQ(f[9], 0xBE);
}

} // namespace
} // namespace fcw
