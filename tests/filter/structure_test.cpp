// structure_test.cpp: the block-structure check: marked runs in the new variant, linked chains
// in the old, and the damage each must refuse.
#include <gtest/gtest.h>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

using fcw::PutByte;
using fcw::PutWordLE;

// A record's first block has room for at most 122 characters after its 4-byte head and a 2-byte
// item length, and a later block for at most 128, so 300 characters must reach a third block.
static const std::string kLong(300, 'x'); // a value spanning three blocks

// The long value sits in the first record so that recordBlocks[0][1] is a continuation block the
// damage cases can alter. The other two records are short, so recordBlocks[1][0] and
// recordBlocks[2][0] serve as simple targets for changed links, counts and markers.
static fcw::Written Three(bool newVariant) {
    return fcw::Write(NamedDb(newVariant, {{"a", kLong}, {"b", "c"}, {"d", "e"}}));
}

// Turns a block number into a file offset, for example At(8, 2) = 8 * 128 + 2 = 1026. In the new
// variant byte 0 of a run's first block is its marker and the word at byte 2 its block count. In
// the old variant the word at byte 0 links to the next block of the same chain, and the word at
// byte 2 of a record's first block links to the next record.
static size_t At(int block, int byte = 0) { return static_cast<size_t>(block) * 128 + byte; }

// The host and its call log are gone on return, so tests that look at the calls build their own
// TestHost.
static int16_t OpenResult(const fcw::Bytes &file) {
    TestHost host(file);
    return host.Open();
}

// The change receives the whole Written, not just the bytes, because it needs the block lists to
// find where the writer put each record and the form.
struct DamageCase {
    const char *what;
    std::function<void(fcw::Written &)> change;
    int16_t expected;
};

// Applies each change to a fresh three-record file and checks the open result.
static void ExpectOpenResults(bool newVariant, const std::vector<DamageCase> &cases) {
    for (const DamageCase &c : cases) {
        fcw::Written w = Three(newVariant);
        // Several changes index recordBlocks[0][1], so a shorter first record has to stop the test
        // here before a change reads past the list.
        ASSERT_GE(w.recordBlocks[0].size(), 3u);
        c.change(w);
        EXPECT_EQ(OpenResult(w.bytes), c.expected) << VariantName(newVariant) << ": " << c.what;
    }
}

// The expected codes separate two kinds of damage. A block named by the header whose last byte
// cannot be reached gives -3, and so does a file cut one byte short. Blocks that are all present
// but disagree with the header or with each other give -2.
TEST(NewStructure, DamageAndWhatPasses) {
    ExpectOpenResults(
        true,
        {
            {"as written", [](fcw::Written &) {}, 0},
            {"last run's count reaches past the last block",
             [](fcw::Written &w) { PutWordLE(w.bytes, At(w.recordBlocks.back()[0], 2), 2); }, -2},
            {"form marker at a block that is not the form block",
             [](fcw::Written &w) { PutWordLE(w.bytes, 0, static_cast<uint16_t>(w.recordBlocks[1][0])); }, -2},
            {"continuation block with another run's marker",
             [](fcw::Written &w) { PutByte(w.bytes, At(w.recordBlocks[0][1]), 0x02); }, -2},
            {"record count one more than the runs", [](fcw::Written &w) { PutWordLE(w.bytes, 6, 4); }, -2},
            {"record count one less than the runs", [](fcw::Written &w) { PutWordLE(w.bytes, 6, 2); }, -2},
            {"column-spec marker while the header names none",
             [](fcw::Written &w) {
                 PutByte(w.bytes, At(w.recordBlocks[2][0]), 0x83);
                 // Changing the third record's marker leaves two record runs, so the count is
                 // lowered to match. Otherwise the wrong count alone would give -2 and the case
                 // would say nothing about the marker.
                 PutWordLE(w.bytes, 6, 2);
             },
             -2},
            {"last block inside the header area scans nothing", [](fcw::Written &w) { PutWordLE(w.bytes, 2, 7); }, -2},
            {"negative last block", [](fcw::Written &w) { PutWordLE(w.bytes, 2, 0xFFFE); }, -3},
            {"last block beyond the file",
             [](fcw::Written &w) { PutWordLE(w.bytes, 2, static_cast<uint16_t>(w.bytes.size() / 128)); }, -3},
            {"form block beyond the file", [](fcw::Written &w) { PutWordLE(w.bytes, 0, 5000); }, -3},
            {"column-spec block beyond the file", [](fcw::Written &w) { PutWordLE(w.bytes, 32, 5000); }, -3},
            {"truncated inside the last run", [](fcw::Written &w) { w.bytes.resize(w.bytes.size() - 1); }, -3},
            {"a form run of zero blocks still names a form", [](fcw::Written &w) { PutWordLE(w.bytes, At(8, 2), 0); },
             0},
            // A run's block count is a signed 16-bit count: 0x8000 is -32768, which leaves 32767
            // blocks to come (and 0x8001, -32767, none).
            {"last run's count word 0x8000",
             [](fcw::Written &w) { PutWordLE(w.bytes, At(w.recordBlocks.back()[0], 2), 0x8000); }, -2},
            {"last run's count word 0x8001",
             [](fcw::Written &w) { PutWordLE(w.bytes, At(w.recordBlocks.back()[0], 2), 0x8001); }, 0},
        });
}

// Among the values tried, the top bit decides: 0x03 passes and 0x83, the same value with 0x80
// added, is refused. The refused values are written one at a time so that each must cause the
// failure by itself.
TEST(NewStructure, BlocksOutsideRunsArePassedOverUnlessTheyClaimAnObject) {
    fcw::Database db = NamedDb(true, {{"a"}, {"b"}});
    db.looseBlocks = {0x00, 0x01, 0x7F, 0x03};
    EXPECT_EQ(OpenResult(fcw::Write(db).bytes), 0);
    db.looseBlocks = {0x83};
    EXPECT_EQ(OpenResult(fcw::Write(db).bytes), -2);
    db.looseBlocks = {0x82};
    EXPECT_EQ(OpenResult(fcw::Write(db).bytes), -2);
}

TEST(NewStructure, ScanReadsFourBytesPerBlock) {
    fcw::Written w = Three(true);
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    int lastBlock = static_cast<int>(w.bytes.size() / 128) - 1;
    int scanned = 0;
    for (const HostCall &read : host.InputCalls()) {
        // Four bytes reach from the marker at byte 0 through the count word at bytes 2 and 3. The
        // size also tells the scan's reads from the 64-byte header read.
        if (read.a == 4) {
            // The scan starts at block 8, just after the header area, and must go up one block at
            // a time with no gap or repeat.
            EXPECT_EQ(read.b, (8 + scanned) * 128);
            ++scanned;
        }
    }
    // Blocks 8 to lastBlock inclusive number lastBlock - 7; with a last block of 14 that is 7
    // reads.
    EXPECT_EQ(scanned, lastBlock - 7);
}

// Unlike in the new variant, a link past the end of the file gives -2 here; -3 is left for a
// header that names no form. The word 0xFFFF is -1 and means no block, which ends a chain without
// damage.
TEST(OldStructure, DamageAndWhatPasses) {
    ExpectOpenResults(
        false,
        {
            {"as written", [](fcw::Written &) {}, 0},
            {"form chain link past the end of the file",
             [](fcw::Written &w) { PutWordLE(w.bytes, At(w.formBlocks.back()), 4000); }, -2},
            {"no form", [](fcw::Written &w) { PutWordLE(w.bytes, 0, 0xFFFF); }, -3},
            {"continuation link past the end",
             [](fcw::Written &w) { PutWordLE(w.bytes, At(w.recordBlocks[0][1]), 900); }, -2},
            {"next-record link past the end",
             [](fcw::Written &w) { PutWordLE(w.bytes, At(w.recordBlocks[1][0], 2), 900); }, -2},
            {"no first record passes with nothing walked", [](fcw::Written &w) { PutWordLE(w.bytes, 2, 0xFFFF); }, 0},
            {"record count far beyond the chain is not compared", [](fcw::Written &w) { PutWordLE(w.bytes, 6, 30000); },
             0},
            // Loops and cross-links: a block met twice in the walk is damage.
            {"form block links to itself",
             [](fcw::Written &w) {
                 PutWordLE(w.bytes, At(w.formBlocks.back()), static_cast<uint16_t>(w.formBlocks.back()));
             },
             -2},
            {"last record links back to the first",
             [](fcw::Written &w) {
                 PutWordLE(w.bytes, At(w.recordBlocks[2][0], 2), static_cast<uint16_t>(w.recordBlocks[0][0]));
             },
             -2},
            {"record links to itself as the next record",
             [](fcw::Written &w) {
                 PutWordLE(w.bytes, At(w.recordBlocks[1][0], 2), static_cast<uint16_t>(w.recordBlocks[1][0]));
             },
             -2},
            {"continuation loops back to its record's first block",
             [](fcw::Written &w) {
                 PutWordLE(w.bytes, At(w.recordBlocks[0].back()), static_cast<uint16_t>(w.recordBlocks[0][0]));
             },
             -2},
            {"record continues into the form",
             [](fcw::Written &w) {
                 // The walk visits the form chain before the records, so the form's block has
                 // already been met when the record leads to it.
                 PutWordLE(w.bytes, At(w.recordBlocks[1][0]), static_cast<uint16_t>(w.formBlocks[0]));
             },
             -2},
            {"two records share a continuation block",
             [](fcw::Written &w) {
                 PutWordLE(w.bytes, At(w.recordBlocks[1][0]), static_cast<uint16_t>(w.recordBlocks[0][1]));
             },
             -2},
            {"first record is the form block",
             [](fcw::Written &w) { PutWordLE(w.bytes, 2, static_cast<uint16_t>(w.formBlocks[0])); }, -2},
        });
}

TEST(OldStructure, ShuffledChainsPassAndAreWalkedWithEightByteReads) {
    fcw::Database db = NamedDb(false, {{"a", kLong}, {"b", "c"}, {"d", kLong}});
    db.shuffleSeed = 7;
    fcw::Written w = fcw::Write(db);
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    auto reads = host.InputCalls();
    ASSERT_GT(reads.size(), 2u);
    // The first read is the header, so index 1 is the first refill of the chain walk, at the
    // form's first block.
    EXPECT_EQ(reads[1].a, 8);
    EXPECT_EQ(reads[1].b, w.formBlocks[0] * 128);
}

TEST(OldStructure, ALoopIsRefusedBeforeTheRepeatedBlockIsReadAgain) {
    fcw::Written w = Three(false);
    int last = w.formBlocks.back();
    PutWordLE(w.bytes, At(last), static_cast<uint16_t>(last));
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), -2);
    // The walk's final host call proves the block lies in the file; nothing of it is read again.
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back().kind, HostCall::Seek);
    // Byte 127 is the block's last, so a seek there tests that the whole block is present.
    EXPECT_EQ(host.calls.back().b, last * 128 + 127);
    int readsOfLast = 0;
    for (const HostCall &read : host.InputCalls()) readsOfLast += read.b == last * 128;
    EXPECT_EQ(readsOfLast, 1);
}

// A link to a negative block other than -1 is damage, also for a host whose seeks accept negative
// offsets (for which the walk would otherwise go on through negative blocks for ever).
TEST(OldStructure, LinksToNegativeBlocksAreDamageWhateverTheSeekAnswers) {
    // The words are read as signed 16-bit numbers: 0xFFFE is -2, 0xFFFB is -5 and 0x8000 is
    // -32768. The value -1 is left out because it means no block.
    const DamageCase cases[] = {
        {"form chain link -2", [](fcw::Written &w) { PutWordLE(w.bytes, At(w.formBlocks.back()), 0xFFFE); }, -2},
        {"form block -300", [](fcw::Written &w) { PutWordLE(w.bytes, 0, static_cast<uint16_t>(-300)); }, -2},
        {"continuation link -32768", [](fcw::Written &w) { PutWordLE(w.bytes, At(w.recordBlocks[0][1]), 0x8000); }, -2},
        {"next-record link -5", [](fcw::Written &w) { PutWordLE(w.bytes, At(w.recordBlocks[1][0], 2), 0xFFFB); }, -2},
        {"first record -2", [](fcw::Written &w) { PutWordLE(w.bytes, 2, 0xFFFE); }, -2},
    };
    // With ordinary seeks a negative offset fails anyway; with seekAnywhere it succeeds, so the
    // refusal must come from the link's value. Both hosts have to give the same result.
    for (bool anywhere : {false, true}) {
        for (const DamageCase &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (anywhere ? ", seeks succeed anywhere" : ""));
            fcw::Written w = Three(false);
            c.change(w);
            TestHost host(w.bytes);
            host.seekAnywhere = anywhere;
            EXPECT_EQ(host.Open(), c.expected);
            // The limit grows with the number of blocks in the file, so a walk that strays through
            // blocks outside it fails the test even if it ends with the right code.
            EXPECT_LE(host.calls.size(), 8 * (w.bytes.size() / 128) + 64);
        }
    }
}
