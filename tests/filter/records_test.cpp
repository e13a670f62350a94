// records_test.cpp: the read loop (records, breaks and their positions, the host's answers),
// reading one record by offset, and records whose content is damaged.
#include <gtest/gtest.h>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

using Records = std::vector<std::vector<std::string>>;

static const Records kThree = {{"a1", "a2"}, {"b1", "b2"}, {"c1", "c2"}};

TEST(Records, NewVariantBreaksAtTheBlockAfterEachRun) {
    fcw::Written w = fcw::Write(NamedDb(true, kThree));
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    // Keep going through kind-2 breaks until the third.
    int ends = 0;
    host.answer = [&](int32_t kind, int32_t, int) -> int16_t { return kind == SO_BREAK_END && ++ends == 3 ? 1 : 0; };
    host.Read();
    EXPECT_EQ(host.Records(), kThree);
    std::vector<int32_t> expected;
    for (const auto &blocks : w.recordBlocks) expected.push_back((blocks.back() + 1) * 128);
    EXPECT_EQ(host.BreakPositions(), expected);
    EXPECT_EQ(host.BreakPositions(SO_BREAK_END), std::vector<int32_t>(3, 0));
    EXPECT_EQ(host.GetData().recordIndex, 3);
}

TEST(Records, OldVariantBreaksAtTheNextRecordAndTheLastStays) {
    fcw::Database db = NamedDb(false, kThree);
    db.shuffleSeed = 3;
    fcw::Written w = fcw::Write(db);
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    EXPECT_EQ(host.Records(), kThree);
    EXPECT_EQ(host.BreakPositions(), (std::vector<int32_t>{w.recordBlocks[1][0] * 128, w.recordBlocks[2][0] * 128,
                                                           w.recordBlocks[2][0] * 128}));
}

TEST(Records, OldVariantCountBeyondTheChainRepeatsTheLastRecord) {
    fcw::Database db = NamedDb(false, kThree);
    db.recordCount = 5;
    TestHost host(fcw::Write(db).bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    Records expected = kThree;
    expected.push_back(kThree[2]);
    expected.push_back(kThree[2]);
    EXPECT_EQ(host.Records(), expected);
}

TEST(Records, HeaderCountBelowTheChainEndsEarly) {
    fcw::Database db = NamedDb(false, kThree);
    db.recordCount = 2;
    TestHost host(fcw::Write(db).bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    EXPECT_EQ(host.Records(), Records(kThree.begin(), kThree.begin() + 2));
}

TEST(Records, ReadRecordDeliversTheRecordAtAnOffsetAndLeavesThePositionThere) {
    for (bool newVariant : kVariants) {
        TestHost host(fcw::Write(NamedDb(newVariant, kThree)).bytes);
        ASSERT_EQ(host.Open(), 0);
        host.Section();
        host.Read();
        int32_t second = host.BreakPositions()[0];
        host.ClearCalls();
        host.answer = [](int32_t, int32_t, int) -> int16_t { return 7; };
        EXPECT_EQ(host.ReadRecord(second), 7);
        EXPECT_EQ(host.Records(), Records({kThree[1]}));
        EXPECT_EQ(host.BreakPositions(), std::vector<int32_t>{second});
        SaveData data = host.GetData();
        EXPECT_EQ(data.savedPos, second);
        EXPECT_EQ(data.recordIndex, 3);
        // A following read delivers the same record again, counting on from 3: the header's
        // count is reached, so it is the end.
        host.SetData(SaveData{second, 1, {0, 0}});
        host.ClearCalls();
        host.answer = nullptr;
        host.Read();
        EXPECT_EQ(host.Records(), Records(kThree.begin() + 1, kThree.end())) << VariantName(newVariant);
    }
}

TEST(Records, NoFieldsDeliversOnlyBreaks) {
    fcw::Database db = NamedDb(false, {{"", "x"}, {"y", "z"}});
    TestHost host(fcw::Write(db).bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.ClearCalls();
    host.Read();
    EXPECT_TRUE(host.CallsOf(HostCall::Text).empty());
    EXPECT_EQ(host.BreakPositions().size(), 2u);
}

TEST(Records, OldHeaderWithoutFirstRecordEndsAtOnce) {
    fcw::Database db = NamedDb(false, kThree);
    fcw::Written w = fcw::Write(db);
    fcw::PutWordLE(w.bytes, 2, 0xFFFF);
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    EXPECT_EQ(host.GetData().savedPos, -128);
    host.Section();
    host.ClearCalls();
    host.Read();
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].kind, HostCall::Seek); // the failing seek to -128, and nothing read
    EXPECT_EQ(host.calls[0].c, -1);
    EXPECT_EQ(host.calls[1].kind, HostCall::Break);
    EXPECT_EQ(host.calls[1].a, SO_BREAK_END);
}

// A record of `blocks` blocks (fields of 1000 characters) between two small ones.
static fcw::Database WithBigRecord(bool newVariant, int blocks) {
    int fields = (blocks * 126) / 1004 + 1;
    std::vector<std::string> big(fields, std::string(1000, 'q'));
    std::vector<std::string> small(fields, "s");
    return NamedDb(newVariant, {small, big, small, small});
}

TEST(Records, RunsOf256BlocksAndMoreAreRecordsLikeAnyOther) {
    for (bool newVariant : kVariants) {
        for (int blocks : {256, 257, 300}) {
            fcw::Database db = WithBigRecord(newVariant, blocks);
            fcw::Written w = fcw::Write(db);
            ASSERT_GE(w.recordBlocks[1].size(), static_cast<size_t>(blocks) - 8);
            TestHost host(w.bytes);
            ASSERT_EQ(host.Open(), 0);
            host.Section();
            host.Read();
            auto records = host.Records();
            ASSERT_EQ(records.size(), 4u) << VariantName(newVariant) << " " << blocks;
            EXPECT_EQ(records[1][0], std::string(1000, 'q'));
            EXPECT_EQ(records[3], records[0]);
        }
    }
}

TEST(Records, ExactlyA256BlockRun) {
    // A run of exactly 256 blocks: its count's low byte is 0.
    for (size_t length = 256 * 126 - 200; length < 256 * 126; ++length) {
        fcw::Written w = fcw::Write(NamedDb(true, {{"s"}, {std::string(length, 'q')}, {"t"}}));
        if (w.recordBlocks[1].size() != 256) continue;
        TestHost host(w.bytes);
        ASSERT_EQ(host.Open(), 0);
        host.Section();
        host.Read();
        auto records = host.Records();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[1][0], std::string(length, 'q').substr(0, 1024));
        EXPECT_EQ(records[2][0], "t");
        return;
    }
    FAIL() << "no value length gives a 256-block run";
}

TEST(Records, ARunCountBelowOneCountsAsOne) {
    fcw::Written w = fcw::Write(NamedDb(true, kThree));
    fcw::PutWordLE(w.bytes, static_cast<size_t>(w.recordBlocks[1][0]) * 128 + 2, 0);
    TestHost host(w.bytes);
    // The structure check sees a run of no blocks and moves on; the reader takes it as one.
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    EXPECT_EQ(host.Records(), kThree);
}

TEST(Records, AnItemLongerThanItsObjectEndsWithTheObject) {
    // The middle record's first item claims 300 bytes in a one-block record (a one-block run, or
    // a chain that ends after one block): the record gets its 122 real characters and then
    // 255s, its other fields are empty, its lost block is never read, and the next record
    // arrives intact.
    std::string real(122, 'r');
    for (bool newVariant : kVariants) {
        fcw::Database db = NamedDb(newVariant, {{"a", "b"}, {real, "lost"}, {"c", "d"}});
        fcw::Written w = fcw::Write(db);
        int block = w.recordBlocks[1][0];
        ASSERT_EQ(w.recordBlocks[1].size(), 2u); // "lost" spills into a second block
        ASSERT_EQ(w.recordBlocks[1][1], block + 1);
        size_t head = static_cast<size_t>(block) * 128;
        if (newVariant) {
            fcw::PutWordLE(w.bytes, head + 2, 1);    // a one-block run
            fcw::PutByte(w.bytes, head + 128, 0x00); // its second block now belongs to no run
        } else {
            fcw::PutWordLE(w.bytes, head, 0xFFFF); // the chain ends after the first block
        }
        fcw::PutWordLE(w.bytes, head + 4, 0x2C01); // 300, big-endian
        TestHost host(w.bytes);
        ASSERT_EQ(host.Open(), 0);
        host.Section();
        host.answer = [](int32_t kind, int32_t, int n) -> int16_t { return kind == SO_BREAK_END || n == 1 ? 1 : 0; };
        host.ClearCalls();
        host.Read();
        auto records = host.Records();
        ASSERT_EQ(records.size(), 2u);
        // 178 bytes of the claim are left after the block: 59 three-byte 255s and one more.
        EXPECT_EQ(records[1][0], real + std::string(60, '\xFF')) << VariantName(newVariant);
        EXPECT_EQ(records[1][1], "");
        for (const HostCall &call : host.calls) {
            if (call.kind == HostCall::Read || call.kind == HostCall::Seek) {
                EXPECT_FALSE(call.b > (block + 1) * 128 && call.b < (block + 2) * 128)
                    << VariantName(newVariant) << " host call at " << call.b;
            }
        }
        host.answer = nullptr;
        host.ClearCalls();
        host.Read();
        EXPECT_EQ(host.Records(), Records({{"c", "d"}})) << VariantName(newVariant);
    }
}

TEST(Records, LongClaimsInEveryRecordCostNoMoreThanTheFile) {
    std::vector<std::vector<std::string>> records(20000, {"abc", "def"});
    fcw::Written w = fcw::Write(NamedDb(true, records));
    for (const auto &blocks : w.recordBlocks)
        fcw::PutWordLE(w.bytes, static_cast<size_t>(blocks[0]) * 128 + 4, 0xFF7F); // 32767
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    EXPECT_EQ(host.Records().size(), 20000u);
    // About the whole file once (a record search that starts a fresh buffer re-reads a few
    // bytes), plus what the width pass reads of the first record's claim. Without the run
    // bound every record would reread the rest of the file.
    EXPECT_LE(host.BytesRead(), static_cast<int64_t>(w.bytes.size()) * 5 / 4 + 2 * 32767);
}
