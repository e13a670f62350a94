// run_judgement_test.cpp: the new variant's rules for a record's run, each at its threshold, and
// the check of an opened file's record runs that applies them.
#include "recover/run_judgement.h"

#include "fcwriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

using namespace fcdb;
using namespace fcdb::recovery;

namespace {

TEST(RunJudgement, SlackTellsOnlyWhereBytesAfterTheValuesAreRare) {
    struct Case {
        long zero, other;
        bool tells;
    };
    for (const Case c : {Case{1, 0, false}, Case{2, 0, true}, Case{4, 1, true}, Case{3, 1, false}, Case{8, 2, true},
                         Case{8, 3, false}})
        EXPECT_EQ(slackTells(c.zero, c.other), c.tells) << c.zero << " zero, " << c.other << " other";
}

// A record of one block has no further block whose text could tell, but bytes after its values
// tell as a last block's do (bytes a shift moved into it): where the file's other records end in
// zeros, it is given up whole, its first block being its last; where they commonly do not, it
// stands.
TEST(RunJudgement, ARecordOfOneBlockIsJudgedByItsSlack) {
    recovery::Run one;
    one.first = 8, one.count = 1, one.good = 1, one.sound = true;
    for (const int otherSlack : {1, 2}) {
        const int runs = 5;
        std::vector<const recovery::Run *> of(runs, &one);
        std::vector<RunItems> judged(runs);
        for (int i = 0; i < runs; ++i) {
            judged[static_cast<std::size_t>(i)].whole = true;
            judged[static_cast<std::size_t>(i)].slack = 40;
            judged[static_cast<std::size_t>(i)].slackZero = i >= otherSlack;
        }
        distrustOddBlocks(judged, of);
        const bool tells = otherSlack == 1;
        EXPECT_EQ(judged[0].whole, !tells) << otherSlack;
        EXPECT_EQ(judged[0].odd, tells) << otherSlack;
        EXPECT_EQ(judged[0].trusted, 0u) << otherSlack;
        for (int i = otherSlack; i < runs; ++i) EXPECT_TRUE(judged[static_cast<std::size_t>(i)].whole) << i;
    }
}

// The block before a shift's may hold the change past its head: a run through it that is not
// whole gives only the values before it, none when it is the run's first; a whole run, or one
// not through it, stands.
TEST(RunJudgement, ARunThroughTheBlockBeforeAShiftIsGivenOnlyUpToIt) {
    recovery::Run three;
    three.first = 20, three.count = 3, three.good = 3, three.sound = true;
    ItemScan scan; // values ending in blocks 0, 1 and 2 (block 0 holds data bytes 0-123)
    scan.items = {{0, 50, 48}, {50, 200, 148}, {200, 300, 98}};
    struct Case {
        const char *name;
        bool whole;
        std::vector<long> doubtful;
        std::size_t trusted;
        bool nearShift;
    };
    const std::vector<Case> cases = {
        {"its middle block", false, {21}, 1, true}, {"its first block", false, {20}, 0, true},
        {"its last block", false, {22}, 2, true},   {"blocks outside it", false, {19, 23}, 3, false},
        {"a whole run", true, {21}, 0, false},
    };
    for (const Case &c : cases) {
        std::vector<RunItems> judged(1);
        judged[0].kept = std::make_unique<RunItems::Kept>(RunItems::Kept{scan, {}});
        judged[0].whole = c.whole;
        judged[0].trusted = c.whole ? 0 : 3;
        distrustShiftBlocks(judged, {&three}, c.doubtful);
        EXPECT_EQ(judged[0].whole, c.whole) << c.name;
        EXPECT_EQ(judged[0].trusted, c.trusted) << c.name;
        EXPECT_EQ(judged[0].nearShift, c.nearShift) << c.name;
    }
}

// A run of `blocks` blocks holding items that end at `end` (an offset into its data).
ItemScan endingAt(int32_t end) {
    ItemScan s;
    s.items = {{0, end, end - 2}};
    return s;
}

TEST(RunJudgement, ARunIsWholeWhenItsValuesEndInItsLastBlock) {
    // Block 0 holds data bytes 0-123, each further block 126 more.
    recovery::Run two;
    two.first = 8, two.count = 2, two.good = 2, two.sound = true;
    const std::vector<unsigned char> data(250, 0);
    struct Case {
        const char *name;
        int32_t end;
        bool whole;
        int slack;
    };
    const std::vector<Case> cases = {
        {"ending in the last block, 8 bytes after", 242, true, 8},
        {"ending in the last block, too few bytes after to show", 243, true, -1},
        // A count one too large: the values end before the last block.
        {"ending in the first block", 100, false, -1},
    };
    for (const Case &c : cases) {
        RunItems j;
        judgeScan(j, endingAt(c.end), data, two);
        EXPECT_EQ(j.whole, c.whole) << c.name;
        EXPECT_EQ(j.slack, c.slack) << c.name;
    }
    // A run broken off is never whole, though its values end in the last block read.
    recovery::Run broken = two;
    broken.sound = false;
    RunItems j;
    judgeScan(j, endingAt(242), data, broken);
    EXPECT_FALSE(j.whole);
    EXPECT_EQ(j.trusted, 1u);
}

// Records of three fields, each holding a note long enough to take three blocks.
fcw::Written longRecords(bool newVariant = true) {
    fcw::Database db;
    db.newVariant = newVariant;
    for (const char *name : {"Name", "Note", "Tag"}) db.formItems.push_back(fcw::Cat({fcw::Name(name)}));
    for (int i = 0; i < 8; ++i)
        db.records.push_back({fcw::Plain("n" + std::to_string(i)),
                              fcw::Plain(std::string(300, static_cast<char>('a' + i))),
                              fcw::Plain("t" + std::to_string(i))});
    return fcw::Write(db);
}

std::vector<Damage> check(const fcw::Written &w) { return damagedRunBlocks(w.bytes, readHeader(w.bytes), 3); }

// Damage a record run's blocks as files meet it, and the block the check names.
struct Damaged {
    const char *name;
    std::function<int(fcw::Written &)> damage; // returns the block expected first
    DamageKind kind;
    const char *problem; // in the words
};

void put(fcw::Written &w, int block, int from, uint8_t byte) {
    for (int i = from; i < 128; ++i) w.bytes[static_cast<std::size_t>(block * 128 + i)] = byte;
}

TEST(RunJudgement, AnOpenedFilesRecordRunsAreCheckedByTheSameRules) {
    EXPECT_TRUE(check(longRecords()).empty());
    EXPECT_TRUE(check(longRecords(false)).empty()); // the old variant is not judged so
    // Blocks after the header's last one (another database run on after this one) are not read,
    // though their first byte reads as a further record block's marker.
    fcw::Written more = longRecords();
    ASSERT_EQ(more.bytes.size() % 128, 0u);
    more.bytes.resize(more.bytes.size() + 128, 0);
    more.bytes[more.bytes.size() - 128] = FC_MARKER_RECORD & FC_MARKER_FURTHER;
    EXPECT_TRUE(check(more).empty());

    const std::vector<Damaged> cases = {
        {"a count one too large",
         [](fcw::Written &w) {
             const int head = w.recordBlocks[3][0];
             w.bytes[static_cast<std::size_t>(head * 128 + FC_RUN_COUNT)] += 1;
             return w.recordBlocks[4][0];
         },
         DamageKind::RunMarkerWrong, "a record run's further block has marker 0x81, not 0x01"},
        {"a count one too small",
         [](fcw::Written &w) {
             const int head = w.recordBlocks[3][0];
             w.bytes[static_cast<std::size_t>(head * 128 + FC_RUN_COUNT)] -= 1;
             return head;
         },
         DamageKind::RunCountShort, "the record run's block count (2) ends it before further blocks of its kind"},
        {"a count of -1",
         [](fcw::Written &w) {
             const int head = w.recordBlocks[3][0];
             w.bytes[static_cast<std::size_t>(head * 128 + FC_RUN_COUNT)] = 0xFF;
             w.bytes[static_cast<std::size_t>(head * 128 + FC_RUN_COUNT + 1)] = 0xFF;
             return head;
         },
         DamageKind::RunCountBad, "a record run's first block gives a block count of -1"},
        {"a further block overwritten with 0xFF",
         [](fcw::Written &w) {
             put(w, w.recordBlocks[5][1], 0, 0xFF);
             return w.recordBlocks[5][1];
         },
         DamageKind::RunMarkerWrong, "a record run's further block has marker 0xFF, not 0x01"},
        {"a further block overwritten with random bytes",
         [](fcw::Written &w) {
             std::mt19937 random(7);
             const int block = w.recordBlocks[5][1];
             for (int i = 0; i < 128; ++i) w.bytes[static_cast<std::size_t>(block * 128 + i)] = random() & 0xFF;
             return block;
         },
         DamageKind::RunMarkerWrong, "not 0x01"},
        // Past the marker, which the filter checks: the last block, where the items break.
        {"a further block overwritten with 0xFF past its marker",
         [](fcw::Written &w) {
             put(w, w.recordBlocks[5].back(), FC_FURTHER_DATA, 0xFF);
             return w.recordBlocks[5][0];
         },
         DamageKind::RunNotWhole, "do not end in its run's last block"},
        // Random bytes after the values in the last block: the values still end there, but the
        // bytes after them are not zero, as the file's other records' are.
        {"random bytes after the values",
         [](fcw::Written &w) {
             std::mt19937 random(7);
             const int block = w.recordBlocks[5].back();
             for (int i = 100; i < 128; ++i) w.bytes[static_cast<std::size_t>(block * 128 + i)] = random() | 1;
             return w.recordBlocks[5][0];
         },
         DamageKind::RunOverwritten, "holds bytes the file's other records do not: it seems overwritten"},
    };
    for (const Damaged &c : cases) {
        fcw::Written w = longRecords();
        const int block = c.damage(w);
        const std::vector<Damage> d = check(w);
        ASSERT_FALSE(d.empty()) << c.name;
        EXPECT_EQ(d[0].block, block) << c.name;
        EXPECT_EQ(d[0].kind, c.kind) << c.name;
        EXPECT_NE(damageWords(d[0]).find(c.problem), std::string::npos) << c.name << ": " << damageWords(d[0]);
    }
}

} // namespace
