// reader_test.cpp: the buffered reader as the host sees it: refill sizes per phase, seeks that
// stay inside the buffer, and failing or over-reporting host reads and seeks.
#include <gtest/gtest.h>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

static fcw::Bytes Contacts(bool newVariant) {
    return fcw::Write(NamedDb(newVariant, {{"Ann", "Oslo"}, {"Bob", "Rome"}, {"Cy", "Kyiv"}})).bytes;
}

// Records over several blocks, so that whole buffers are read.
static fcw::Bytes LongContacts(bool newVariant) {
    return fcw::Write(NamedDb(newVariant, {{"Ann", std::string(700, 'o')}, {std::string(300, 'b'), "Rome"}})).bytes;
}

static int16_t StopAtFirstRecord(int32_t kind, int32_t, int) {
    return kind == SO_BREAK_RECORD || kind == SO_BREAK_END ? 1 : 0;
}

TEST(Reader, RecordSearchStepsBlockByBlockWithTwoByteReads) {
    TestHost host(Contacts(true));
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    // Looking for a record from the start of the file passes over the header area and the
    // form, reading two bytes at each block, then reads the record in whole buffers.
    host.SetData(SaveData{0, 0, {0, 0}});
    ASSERT_EQ(host.Seek(), 0);
    host.ClearCalls();
    host.answer = StopAtFirstRecord;
    host.Read();
    auto reads = host.InputCalls();
    ASSERT_GE(reads.size(), 11u);
    for (int block = 0; block <= 9; ++block) {
        EXPECT_EQ(reads[block].a, 2) << block;
        EXPECT_EQ(reads[block].b, block * 128) << block;
    }
    EXPECT_EQ(reads[10].a, 512);
    EXPECT_EQ(reads[10].b, 9 * 128 + 2);
    EXPECT_EQ(host.Records(), (std::vector<std::vector<std::string>>{{"Ann", "Oslo"}}));
}

TEST(Reader, SeeksInsideTheBufferNeverReachTheHost) {
    // Enough records that the buffer never reaches the end of the file.
    TestHost host(fcw::Write(NamedDb(true, std::vector<std::vector<std::string>>(40, {"value", "other"}))).bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.answer = StopAtFirstRecord;
    host.Read();
    HostCall last = host.InputCalls().back();
    ASSERT_GT(last.c, 1);
    struct Case {
        int32_t offset;
        bool reachesHost;
    };
    for (Case c : {Case{last.b, false}, Case{last.b + last.c - 1, false}, Case{last.b + last.c, true}}) {
        // Move back to the buffered read first so that each case starts from the same buffer.
        host.SetData(SaveData{last.b, 0, {0, 0}});
        host.Seek();
        host.ClearCalls();
        host.SetData(SaveData{c.offset, 0, {0, 0}});
        EXPECT_EQ(host.Seek(), 0);
        EXPECT_EQ(!host.calls.empty(), c.reachesHost) << c.offset;
        if (c.reachesHost) {
            EXPECT_EQ(host.calls[0].kind, HostCall::Seek);
            EXPECT_EQ(host.calls[0].b, c.offset);
        }
    }
}

TEST(Reader, AFailedSeekEndsTheInputWithoutARead) {
    for (bool newVariant : kVariants) {
        fcw::Bytes file = Contacts(newVariant);
        TestHost host(file);
        ASSERT_EQ(host.Open(), 0);
        host.Section();
        // Every seek into the records fails from now on.
        int32_t firstRecord = host.GetData().savedPos;
        host.failSeek = [&](int32_t offset) { return offset >= firstRecord; };
        host.ClearCalls();
        host.answer = StopAtFirstRecord;
        host.Read();
        for (size_t i = 0; i + 1 < host.calls.size(); ++i) {
            if (host.calls[i].kind == HostCall::Seek && host.calls[i].c != 0) {
                EXPECT_NE(host.calls[i + 1].kind, HostCall::Read) << VariantName(newVariant) << " call " << i;
            }
        }
    }
}

TEST(Reader, AFailingReadCountsAsNoBytesEvenWhenItDeliveredSome) {
    fcw::Bytes file = Contacts(false);
    TestHost host(file);
    // Every read of record data fails, though the test host copies bytes and reports a count.
    host.failRead = [&](int32_t, uint32_t size) { return size == 512; };
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    for (const auto &record : host.Records())
        for (const std::string &text : record) EXPECT_EQ(text, "");
}

TEST(Reader, CountsAboveTheSizeAskedForAreCut) {
    for (bool newVariant : kVariants) {
        fcw::Bytes file = LongContacts(newVariant);
        TestHost plain(file);
        ASSERT_EQ(plain.Open(), 0);
        plain.Section();
        plain.Read();

        // Only the count's low 16 bits are used.
        TestHost high(file);
        high.inflateCount = [](uint32_t delivered, uint32_t) { return delivered + 0x10000u; };
        ASSERT_EQ(high.Open(), 0);
        high.Section();
        high.Read();
        EXPECT_EQ(high.Records(), plain.Records()) << VariantName(newVariant);

        // A host that reports more than it was asked for whenever it delivered all of it: the
        // buffer holds just what was asked for, and the filter must take that and no more.
        for (uint32_t extra : {1u, 300u, 0xFFFFu - 512u}) {
            TestHost full(file);
            full.inflateCount = [extra](uint32_t delivered, uint32_t size) {
                return delivered == size ? size + extra : delivered;
            };
            ASSERT_EQ(full.Open(), 0);
            full.Section();
            full.Read();
            EXPECT_EQ(full.Fields(), plain.Fields()) << VariantName(newVariant) << " +" << extra;
            EXPECT_EQ(full.Records(), plain.Records()) << VariantName(newVariant) << " +" << extra;
            EXPECT_EQ(full.BreakPositions(), plain.BreakPositions()) << VariantName(newVariant) << " +" << extra;
        }

        // A count beyond the size asked for must not let the filter read past its buffer
        // (the sanitizer build checks that); what such a host gets is its own doing.
        TestHost over(file);
        over.inflateCount = [](uint32_t delivered, uint32_t) { return delivered * 4 + 1000; };
        over.Open();
        over.Section();
        over.Read();
    }
}

TEST(Reader, ReadingFarPastTheEndKeepsEndingTheInput) {
    // One record whose only item claims 32767 bytes at the end of the file: the width pass
    // reads about 32,000 bytes past the end, each one a repeated seek and read at one offset.
    fcw::Database db = NamedDb(true, {{"x"}});
    fcw::Written w = fcw::Write(db);
    size_t head = static_cast<size_t>(w.recordBlocks[0][0]) * 128 + 4;
    fcw::PutWordLE(w.bytes, head, 0xFF7F); // big-endian 0x7FFF
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    int32_t size = static_cast<int32_t>(w.bytes.size());
    int failedSeeks = 0;
    for (const HostCall &call : host.calls) {
        if (call.kind == HostCall::Read) {
            EXPECT_LE(call.b + call.c, size);
        }
        failedSeeks += call.kind == HostCall::Seek && call.c != 0;
    }
    EXPECT_GT(failedSeeks, 10000);
}
