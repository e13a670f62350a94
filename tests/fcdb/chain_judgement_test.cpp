// chain_judgement_test.cpp: the old variant's rules for a record's chain, each at its threshold,
// and the check of an opened file's record chain that applies them.
#include "recover/chain_judgement.h"

#include "fcwriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace fcdb;
using namespace fcdb::recovery;

namespace {

TEST(ChainJudgement, OddTextStartsAtThreeControlsAndTellsOnlyWhereRare) {
    EXPECT_FALSE(oddText(0));
    EXPECT_FALSE(oddText(2));
    EXPECT_TRUE(oddText(3));
    struct Case {
        long plain, odd;
        bool rare;
    };
    for (const Case c : {Case{1, 0, false}, Case{2, 0, true}, Case{4, 1, true}, Case{3, 1, false}, Case{8, 2, true},
                         Case{8, 3, false}})
        EXPECT_EQ(oddIsRare(c.plain, c.odd), c.rare) << c.plain << " plain, " << c.odd << " odd";
}

TEST(ChainJudgement, TextShownCountsFurtherBlocksAndNamesTheFirstOddOne) {
    // The first block's text is named when odd but not counted: only further blocks are.
    const int blocks[] = {10, 11, 12, 13};
    const int controls[] = {5, 0, 1, 4};
    const TextShown t = textShown(blocks, controls);
    EXPECT_EQ(t.plainBlocks, 1);
    EXPECT_EQ(t.oddBlocks, 1);
    EXPECT_EQ(t.firstOddBlock, 10);
}

TEST(ChainJudgement, OddRecordsAreLeftOutSoThatTheRestStand) {
    const TextShown plain{1, 0, -1};
    auto odd = [](int block) { return TextShown{0, 1, block}; };
    struct Case {
        const char *name;
        std::vector<TextShown> records;
        std::vector<bool> out;
    };
    const std::vector<Case> cases = {
        {"one odd among plain ones", {plain, plain, odd(7), plain}, {false, false, true, false}},
        // Each left out makes the other rarer still: both go.
        {"two odd among four plain",
         {plain, odd(7), plain, odd(9), plain, plain},
         {false, true, false, true, false, false}},
        {"odd text common in the file", {plain, odd(7), plain, odd(9), plain}, {false, false, false, false, false}},
        {"too few plain blocks to tell", {plain, odd(7)}, {false, false}},
        // The oddest first: taken in the list's order, the one odd block would stand beside the
        // three of the record after it, and be kept once that record has gone.
        {"one record far odder",
         {plain, plain, plain, plain, plain, plain, plain, plain, odd(6), TextShown{0, 3, 5}},
         {false, false, false, false, false, false, false, false, true, true}},
    };
    for (const Case &c : cases) EXPECT_EQ(oddRecordsLeftOut(c.records), c.out) << c.name;
}

TEST(ChainJudgement, BreakBlockIsWhereTheItemsStopMakingARecord) {
    // Block 0 holds data bytes 0-123, each further block 126 more.
    auto scan = [](ItemScan::Stop stop, std::vector<ItemSpan> items, int32_t stoppedAt = 0) {
        ItemScan s;
        s.stop = stop;
        s.items = std::move(items);
        s.stopped.start = stoppedAt;
        return s;
    };
    struct Case {
        const char *name;
        ItemScan scan;
        std::size_t blocks, at;
    };
    const std::vector<Case> cases = {
        {"a negative length in the second block", scan(ItemScan::Stop::Negative, {{0, 10, 8}}, 130), 3, 1},
        {"a length running past the data", scan(ItemScan::Stop::Cut, {{0, 10, 8}}, 130), 3, 2},
        {"the closing item in the first of two blocks", scan(ItemScan::Stop::Count, {{0, 10, 8}, {10, 12, 0}}), 2, 0},
        {"a value where the closing item should be", scan(ItemScan::Stop::Count, {{0, 10, 8}, {130, 140, 8}}), 2, 1},
        {"the data ending without a closing item", scan(ItemScan::Stop::DataEnd, {{0, 10, 8}}), 2, 1},
    };
    for (const Case &c : cases) EXPECT_EQ(breakBlock(c.scan, c.blocks), c.at) << c.name;
}

TEST(ChainJudgement, NextRecordWordsThatMayBeAValuesLastBytes) {
    struct Case {
        long word;
        bool valueBytes;
    };
    for (const Case c :
         {Case{0x0041, true}, Case{0x0008, true}, Case{0x6261, true}, Case{0x08E9, true}, Case{FC_NO_BLOCK, false},
          Case{0, false}, Case{0x0135, false}, Case{0x10E9, false}, Case{0x000A, false}, Case{0x0090, false}})
        EXPECT_EQ(nextMayBeValueBytes(c.word), c.valueBytes) << std::hex << c.word;
    EXPECT_TRUE(namesTheHeader(0));
    EXPECT_FALSE(namesTheHeader(FC_NO_BLOCK));
}

// Records of three fields, each holding a note long enough to take three blocks.
fcw::Written longRecords(bool newVariant = false) {
    fcw::Database db;
    db.newVariant = newVariant;
    for (const char *name : {"Name", "Note", "Tag"}) db.formItems.push_back(fcw::Cat({fcw::Name(name)}));
    for (int i = 0; i < 8; ++i)
        db.records.push_back({fcw::Plain("n" + std::to_string(i)),
                              fcw::Plain(std::string(300, static_cast<char>('a' + i))),
                              fcw::Plain("t" + std::to_string(i))});
    return fcw::Write(db);
}

void fill(fcw::Written &w, int block, int from, uint8_t byte) {
    for (int i = from; i < 128; ++i) w.bytes[static_cast<std::size_t>(block * 128 + i)] = byte;
}

std::vector<Damage> check(const fcw::Written &w, int fields = 3) {
    return damagedRecordBlocks(w.bytes, readHeader(w.bytes), fields);
}

TEST(ChainJudgement, AnOpenedFilesRecordChainIsCheckedByTheSameRules) {
    EXPECT_TRUE(check(longRecords()).empty());
    // Records holding more values than the form names read as whole too.
    EXPECT_TRUE(check(longRecords(), 2).empty());
    EXPECT_TRUE(check(longRecords(true)).empty()); // the new variant is not judged so

    // A further block overwritten with 0xFF: its link ends the chain, the note runs into it.
    fcw::Written ff = longRecords();
    const int overwritten = ff.recordBlocks[3][1];
    fill(ff, overwritten, 0, 0xFF);
    std::vector<Damage> d = check(ff);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].block, overwritten);
    EXPECT_EQ(d[0].kind, DamageKind::NotWhole);
    EXPECT_EQ(d[0].at, ff.recordBlocks[3][0]);
    EXPECT_EQ(damageWords(d[0]), "the record starting at block " + std::to_string(ff.recordBlocks[3][0]) +
                                     " does not read as a whole record past this block (3 values, then an empty "
                                     "item, in its chain)");

    // A middle block's text overwritten with control characters, its link and the note's length
    // kept: the record reads as whole, but its text is not the file's.
    fcw::Written odd = longRecords();
    const int controls = odd.recordBlocks[5][1];
    for (int i = 2; i < 128; ++i) odd.bytes[static_cast<std::size_t>(controls * 128 + i)] = i % 2 ? 'y' : 0x01;
    d = check(odd);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].block, controls);
    EXPECT_EQ(d[0].kind, DamageKind::OddText);
    EXPECT_EQ(d[0].at, odd.recordBlocks[5][0]);
}

} // namespace
