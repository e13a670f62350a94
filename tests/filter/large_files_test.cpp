// large_files_test.cpp: databases at the format's limits read in full: 32768 fields in the old
// variant, 30,000 records in the new, and a record in the last block a file can have.
#include <gtest/gtest.h>

#include <algorithm>

#include "fcwriter.h"
#include "fixtures.h"
#include "generators.h"
#include "test_host.h"

TEST(LargeFiles, OldVariantWith32768Fields) {
    fcw::Written w = fcw::Write(fcw::WideRecords(false, 2, 32768, 1));
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    EXPECT_EQ(host.CallsOf(HostCall::FieldDef).size(), 32768u);
    host.Read();
    auto records = host.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size(), 32768u);
    EXPECT_EQ(records[1].size(), 32768u);
}

TEST(LargeFiles, OldVariantFieldCountStopsAt32768) {
    // One more non-empty item than a signed 16-bit count can hold: counting stops at 32768.
    fcw::Database db = fcw::WideRecords(false, 1, 32769, 1);
    fcw::Written w = fcw::Write(db);
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    EXPECT_EQ(host.CallsOf(HostCall::FieldDef).size(), 32768u);
    host.Read();
    ASSERT_EQ(host.Records().size(), 1u);
    EXPECT_EQ(host.Records()[0].size(), 32768u);
}

TEST(LargeFiles, NewVariantWith30000Records) {
    fcw::Database db = fcw::ManyRecords(true, 30000, 6);
    fcw::Written w = fcw::Write(db);
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    auto records = host.Records();
    ASSERT_EQ(records.size(), 30000u);
    EXPECT_EQ(records.back().size(), 6u);
    EXPECT_EQ(host.BreakPositions(SO_BREAK_END).size(), 1u);
}

TEST(LargeFiles, NewVariantRecordRunInTheLastBlock) {
    // A one-block record run at block 32767, the highest block number there is: the blocks
    // before it hold no record, and the header names 32767 as the last block.
    fcw::Written w = fcw::Write(NamedDb(true, {{"last"}}));
    ASSERT_EQ(w.recordBlocks.size(), 1u);
    ASSERT_EQ(w.recordBlocks[0].size(), 1u);
    fcw::Bytes file = w.bytes;
    const size_t from = static_cast<size_t>(w.recordBlocks[0][0]) * 128, to = size_t{32767} * 128;
    file.resize(to + 128, 0);
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(from + 128),
              file.begin() + static_cast<std::ptrdiff_t>(to));
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(from + 128),
              0);
    fcw::PutWordLE(file, 2, 32767); // the header's word for the highest block

    TestHost reader(file);
    ASSERT_EQ(reader.Open(), 0);
    reader.Section();
    reader.Read();
    EXPECT_EQ(reader.Records(), (std::vector<std::vector<std::string>>{{"last"}}));
    EXPECT_EQ(reader.BreakPositions(SO_BREAK_END).size(), 1u);

    TestHost byOffset(file);
    ASSERT_EQ(byOffset.Open(), 0);
    byOffset.Section();
    byOffset.ClearCalls();
    byOffset.ReadRecord(static_cast<int32_t>(to));
    EXPECT_EQ(byOffset.Records(), (std::vector<std::vector<std::string>>{{"last"}}));
}
