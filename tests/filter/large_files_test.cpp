// large_files_test.cpp: databases at the format's limits read in full: 32768 fields in the old
// variant and 30,000 records in the new.
#include <gtest/gtest.h>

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
