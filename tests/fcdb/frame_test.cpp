// frame_test.cpp: the rules that find where a database's blocks lie, each at the edge of its
// threshold, and the frame they give of files moved off their grid.
#include "recover/frame.h"
#include "recover/frame_rules.h"

#include "inspect/header.h"
#include "fcformat.h"
#include "fcwriter.h"

#include <gtest/gtest.h>

using namespace fcdb::recovery;

namespace {

using Bytes = std::vector<unsigned char>;

TEST(FrameRules, BlockHeadsOfEitherVariant) {
    struct Case {
        Bytes head;
        BlockStart newVariant, oldVariant;
    };
    const std::vector<Case> cases = {
        {{0x81, 0, 1, 0}, BlockStart::Good, BlockStart::Neutral},      // a record run of one block; a link
        {{0x82, 0, 0, 0}, BlockStart::Bad, BlockStart::Neutral},       // a run of no blocks
        {{0x83, 0, 0x01, 0x80}, BlockStart::Bad, BlockStart::Neutral}, // one past the most blocks
        {{0x01, 0, 'a', 'b'}, BlockStart::Good, BlockStart::Neutral},
        {{0x01, 7, 'a', 'b'}, BlockStart::Neutral, BlockStart::Neutral}, // a marker, no proof
        {{0, 0, 'a', 'b'}, BlockStart::Zeros, BlockStart::Zeros},        // zeroed, or padding
        {{0xFF, 0xFF, 0, 0}, BlockStart::Bad, BlockStart::Good},         // a chain's end
        {{12, 0, 0, 0}, BlockStart::Bad, BlockStart::Neutral},           // a link
        {{'n', 'a', 'm', 'e'}, BlockStart::Bad, BlockStart::Bad},        // text
        {{0x34, 0x92, 0, 0}, BlockStart::Bad, BlockStart::Bad},          // a negative word
    };
    // A one-block run's count, two bytes after its marker, is no further block's head.
    const Bytes run = {0x81, 0, 1, 0, 'a', 'b'};
    EXPECT_EQ(newBlockStart(run, 2), BlockStart::Neutral);
    for (const Case &c : cases) {
        EXPECT_EQ(newBlockStart(c.head, 0), c.newVariant) << int(c.head[0]) << " " << int(c.head[1]);
        EXPECT_EQ(oldBlockStart(c.head, 0, 1000), c.oldVariant) << int(c.head[0]) << " " << int(c.head[1]);
    }
    // Two printable characters are a link in a file that may name the block they give.
    EXPECT_EQ(oldBlockStart(Bytes{'n', 'a'}, 0, 0x616E), BlockStart::Bad);
    EXPECT_EQ(oldBlockStart(Bytes{'n', 'a'}, 0, 0x616F), BlockStart::Neutral);
    EXPECT_EQ(linkableBlocks(100), 216);
    EXPECT_EQ(linkableBlocks(20000), FC_MAX_BLOCKS);
}

TEST(FrameRules, ThresholdsAtTheirEdges) {
    EXPECT_TRUE(tooLongHeadless(kMostHeadless));
    EXPECT_FALSE(tooLongHeadless(kMostHeadless - 1));
    auto window = [](int good, int neutral, int bad, int zeros = 0) {
        HeadWindow w;
        for (int i = 0; i < good; ++i) w.add(BlockStart::Good);
        for (int i = 0; i < neutral; ++i) w.add(BlockStart::Neutral);
        for (int i = 0; i < bad; ++i) w.add(BlockStart::Bad);
        for (int i = 0; i < zeros; ++i) w.add(BlockStart::Zeros);
        return w;
    };
    // A bad head costs kBadHeadCost good ones.
    EXPECT_TRUE(alignmentHolds(window(kAlignmentHolds + kBadHeadCost, 0, 1)));
    EXPECT_FALSE(alignmentHolds(window(kAlignmentHolds + kBadHeadCost - 1, 0, 1)));
    EXPECT_TRUE(alignmentHolds(window(0, kCleanBlocks, 0)));      // links only, no bad head
    EXPECT_FALSE(alignmentHolds(window(0, kCleanBlocks - 1, 0))); // too few blocks to tell
    EXPECT_TRUE(otherAlignmentWins(0, window(kLeastGoodHeads, 0, 0)));
    EXPECT_FALSE(otherAlignmentWins(1, window(kSwitchMargin, 0, 0))); // not enough better
    // One good head: enough in a window of no bad head and no zeros, not otherwise.
    EXPECT_TRUE(otherAlignmentWins(-6, window(1, kCleanBlocks - 1, 0)));
    EXPECT_FALSE(otherAlignmentWins(-6, window(1, kCleanBlocks - 2, 0)));
    EXPECT_TRUE(otherAlignmentWins(-6, window(1, 0, 0))); // the file ends: one block, a good head
    EXPECT_FALSE(otherAlignmentWins(-8, window(1, kCleanBlocks, 1)));
    EXPECT_FALSE(otherAlignmentWins(-8, window(1, kCleanBlocks, 0, 1)));
    EXPECT_EQ(headScore(BlockStart::Bad), -kBadHeadCost);
    EXPECT_TRUE(holdsDatabaseBefore(kLeadingDatabaseHeads));
    EXPECT_FALSE(holdsDatabaseBefore(kLeadingDatabaseHeads - 1));
    EXPECT_TRUE(roomForHeader(0, 128));
    EXPECT_FALSE(roomForHeader(0, 127));
    EXPECT_TRUE(namesCrRemoved(kTransferLeastShifts, 0));
    EXPECT_FALSE(namesCrRemoved(kTransferLeastShifts - 1, 0));
    EXPECT_FALSE(namesCrRemoved(kTransferLeastShifts, 1)); // another shift: damage, not a transfer
    EXPECT_TRUE(looksLikeCrInserted(3, 3));
    EXPECT_FALSE(looksLikeCrInserted(3, 2));
    EXPECT_FALSE(looksLikeCrInserted(0, 0));
    EXPECT_TRUE(fitsBetter({0, true, true}, {1, false, false})); // fewer breaks first
    EXPECT_TRUE(fitsBetter({1, false, false}, {1, true, false}));
    EXPECT_FALSE(fitsBetter({1, true, false}, {1, false, true}));
    EXPECT_TRUE(headsShowNew(kOtherVariantLeast * kOtherVariantHeads + 1, kOtherVariantLeast, false));
    EXPECT_FALSE(headsShowNew(kOtherVariantLeast * kOtherVariantHeads, kOtherVariantLeast, false));
    EXPECT_FALSE(headsShowNew(kOtherVariantLeast, kOtherVariantLeast * kOtherVariantHeads + 1, true));
    EXPECT_TRUE(headsShowNew(kOtherVariantLeast, kOtherVariantLeast * kOtherVariantHeads, true));
    EXPECT_FALSE(headsShowNew(kOtherVariantLeast - 1, 0, false)); // too few heads to tell
    EXPECT_TRUE(headsShowNew(0, 0, true));
    EXPECT_TRUE(lineFeedLikelyPaired('g'));
    EXPECT_FALSE(lineFeedLikelyPaired(0));
    EXPECT_TRUE(secondDatabaseBefore(10, 10 + FC_NEW_HEADER_BLOCKS + 1));
    EXPECT_FALSE(secondDatabaseBefore(10, 10 + FC_NEW_HEADER_BLOCKS)); // a run's head in its header area
    EXPECT_TRUE(secondOldDatabaseAt(kSecondDatabaseDoubles, kSecondDatabaseDoubles));
    EXPECT_FALSE(secondOldDatabaseAt(kSecondDatabaseDoubles - 1, kSecondDatabaseDoubles - 1)); // damage's
    EXPECT_FALSE(secondOldDatabaseAt(kSecondDatabaseDoubles, 2 * kSecondDatabaseDoubles));     // no majority
    EXPECT_TRUE(secondOldFormAfter(10, 10 + kOldHeaderBlocks + 1));
    EXPECT_FALSE(secondOldFormAfter(10, 10 + kOldHeaderBlocks)); // no room for its header
}

// The walk reads only the alignments that show a good head when it looks for another one: that
// holds only while a window without one never wins and scores no more than zero.
TEST(FrameRules, AWindowWithoutAGoodHeadNeverWins) {
    for (BlockStart s : {BlockStart::Neutral, BlockStart::Zeros, BlockStart::Bad}) EXPECT_LE(headScore(s), 0);
    EXPECT_GT(headScore(BlockStart::Good), 0);
    for (int neutral = 0; neutral <= kAlignmentWindow; ++neutral)
        for (int bad = 0; neutral + bad <= kAlignmentWindow; ++bad)
            for (int zeros = 0; neutral + bad + zeros <= kAlignmentWindow; ++zeros) {
                HeadWindow w;
                for (int i = 0; i < neutral; ++i) w.add(BlockStart::Neutral);
                for (int i = 0; i < bad; ++i) w.add(BlockStart::Bad);
                for (int i = 0; i < zeros; ++i) w.add(BlockStart::Zeros);
                for (int current = -kBadHeadCost * (kAlignmentWindow + 1); current <= kAlignmentWindow; ++current)
                    EXPECT_FALSE(otherAlignmentWins(current, w)) << neutral << " " << bad << " " << zeros;
            }
}

TEST(FrameRules, AShiftIsTheSmallerChange) {
    struct Case {
        long d, bytes;
        bool inserted;
    };
    for (const Case c : {Case{1, 1, true}, Case{64, 64, true}, Case{65, 63, false}, Case{127, 1, false}}) {
        const ShiftSize z = explainShift(c.d);
        EXPECT_EQ(z.bytes, c.bytes) << c.d;
        EXPECT_EQ(z.inserted, c.inserted) << c.d;
    }
}

fcw::Written database(bool newVariant, int records) {
    fcw::Database db;
    db.newVariant = newVariant;
    for (const char *name : {"Name", "Note"}) db.formItems.push_back(fcw::Cat({fcw::Name(name)}));
    for (int i = 0; i < records; ++i)
        db.records.push_back({fcw::Plain("name " + std::to_string(i)), fcw::Plain(std::string(i % 3 * 90, 'n'))});
    return fcw::Write(db);
}

Frame frameOf(const Bytes &bytes, long at = -1) { return frameDatabase(bytes, databaseStarts(bytes), at); }

// An undamaged file is its own frame, a piece of the input: nothing is copied.
TEST(Frame, AnUndamagedFileIsItsOwnFrame) {
    for (bool newVariant : {true, false}) {
        const fcw::Written w = database(newVariant, 40);
        const Bytes bytes(w.bytes.begin(), w.bytes.end());
        const Frame f = frameOf(bytes);
        EXPECT_TRUE(f.whole(bytes)) << newVariant;
        EXPECT_TRUE(f.shifts.empty());
        EXPECT_TRUE(f.bytes.empty());
    }
}

// A variant byte flipped to name the other variant: the grid is still walked as the variant its
// heads show, and finds no shift.
TEST(Frame, AFlippedVariantByteIsWalkedAsTheBlocksShow) {
    for (bool newVariant : {true, false}) {
        // Notes of 256 characters: their item heads (01 00) read as new-variant heads, at the same
        // place of every record, which a walk as the wrong variant takes for a shifted grid.
        fcw::Database db;
        db.newVariant = newVariant;
        for (const char *name : {"Name", "Note"}) db.formItems.push_back(fcw::Cat({fcw::Name(name)}));
        for (int i = 0; i < 60; ++i)
            db.records.push_back({fcw::Plain("n" + std::to_string(i)), fcw::Plain(std::string(256, 'n'))});
        const fcw::Written w = fcw::Write(db);
        Bytes bytes(w.bytes.begin(), w.bytes.end());
        bytes[FC_HEADER_VARIANT] = newVariant ? '2' : '3';
        const Frame f = frameOf(bytes);
        EXPECT_TRUE(f.shifts.empty()) << newVariant;
        EXPECT_TRUE(f.whole(bytes)) << newVariant;
    }
}

// Shifts one after the other, of either size and direction: the realigned bytes are the
// file's, but for the blocks that held a change, which read as zeroed.
TEST(Frame, SeveralShiftsAreRealignedEach) {
    for (bool newVariant : {true, false}) {
        const fcw::Written w = database(newVariant, 60);
        const std::vector<std::pair<long, long>> changes = {
            {20 * 128 + 40, 3}, {35 * 128 + 70, -20}, {50 * 128 + 9, 90}};
        Bytes bytes(w.bytes.begin(), w.bytes.end());
        for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
            if (it->second > 0)
                bytes.insert(bytes.begin() + it->first, static_cast<std::size_t>(it->second), 'q');
            else
                bytes.erase(bytes.begin() + it->first, bytes.begin() + it->first - it->second);
        }
        const Frame f = frameOf(bytes);
        ASSERT_EQ(f.shifts.size(), 3u) << newVariant;
        long moved = 0;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            // 90 bytes in read as 38 out, given at its block or the next: the grid tells a shift
            // only to the block, and its size less whole blocks.
            const long block = changes[i].first / 128;
            if (changes[i].second == 90)
                EXPECT_EQ((f.shifts[i].at - block * 128 - moved) % 128, 0) << newVariant << " " << i;
            else
                EXPECT_EQ(f.shifts[i].at, block * 128 + moved) << newVariant << " " << i;
            const long size = changes[i].second == 90 ? 38 : std::abs(changes[i].second);
            EXPECT_EQ(f.shifts[i].bytes, size);
            EXPECT_EQ(f.shifts[i].inserted, changes[i].second == 90 ? false : changes[i].second > 0);
            moved += changes[i].second;
        }
        const std::span<const unsigned char> aligned = f.view(bytes);
        for (long b = 0; b < static_cast<long>(w.bytes.size() / 128) && b < 50; ++b) {
            if (b == 20 || b == 35) continue;
            EXPECT_TRUE(
                std::equal(w.bytes.begin() + b * 128, w.bytes.begin() + (b + 1) * 128, aligned.begin() + b * 128))
                << newVariant << " block " << b;
        }
    }
}

// Signatures closer than a block to the one before are no database of their own; `at` picks the
// database to frame, which ends where the next begins.
TEST(Frame, DatabasesOfAFileAndTheOneAtAnOffset) {
    const fcw::Written w = database(true, 3);
    Bytes bytes(w.bytes.begin(), w.bytes.end());
    const long second = static_cast<long>(bytes.size());
    bytes.insert(bytes.end(), w.bytes.begin(), w.bytes.end());
    Bytes close(w.bytes.begin(), w.bytes.begin() + 64);
    bytes.insert(bytes.begin() + second + 64, close.begin(), close.end());
    EXPECT_EQ(fcdb::signatureStarts(bytes).size(), 3u);
    EXPECT_EQ(databaseStarts(bytes), (std::vector<long>{0, second}));
    const Frame first = frameOf(bytes);
    EXPECT_EQ(first.end, second);
    EXPECT_EQ(first.others, std::vector<long>{second});
    const Frame other = frameOf(bytes, second);
    EXPECT_EQ(other.start, second);
    EXPECT_EQ(other.end, static_cast<long>(bytes.size()));
    EXPECT_EQ(other.others, std::vector<long>{0});
}

} // namespace
