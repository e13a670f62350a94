// position_test.cpp: information queries, and capturing and restoring the reading position.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

TEST(Info, FixedAnswers) {
    const FilterLibrary &lib = FilterLibrary::Get();
    struct Case {
        int16_t code;
        uint32_t value;
        int bytes;
    };
    const Case cases[] = {{1, 8, 2}, {2, 1856, 2}, {3, 0, 2},  {4, 400, 2}, {5, 440, 2},
                          {6, 1, 2}, {7, 1214, 2}, {10, 0, 2}, {11, 0, 2},  {12, FCFILTER_MARKER, 4},
                          {13, 0, 4}};
    for (const Case &c : cases) {
        uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(lib.getInfo(buffer, c.code), 1) << c.code;
        uint32_t value = 0;
        std::memcpy(&value, buffer, c.bytes);
        EXPECT_EQ(value, c.value) << c.code;
        EXPECT_EQ(buffer[c.bytes], 0xEE) << c.code << " writes only its own bytes";
    }
    for (int16_t code : {0, 14, -1, 300}) {
        uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(lib.getInfo(buffer, code), 0);
        for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
    }
}

TEST(Info, BuildDateAndTime) {
    const FilterLibrary &lib = FilterLibrary::Get();
    char date[12], time[9];
    ASSERT_EQ(lib.getInfo(date, 8), 1);
    ASSERT_EQ(lib.getInfo(time, 9), 1);
    EXPECT_EQ(date[11], '\0');
    EXPECT_EQ(time[8], '\0');
    EXPECT_TRUE(
        std::regex_match(date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}")))
        << date;
    EXPECT_TRUE(std::regex_match(time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << time;
}

static const std::vector<std::vector<std::string>> kFive = {{"r0"}, {"r1"}, {"r2"}, {"r3"}, {"r4"}};

TEST(Position, AfterOpenAndAfterSection) {
    for (bool newVariant : kVariants) {
        fcw::Written w = fcw::Write(NamedDb(newVariant, kFive));
        TestHost host(w.bytes);
        ASSERT_EQ(host.Open(), 0);
        SaveData data = host.GetData();
        EXPECT_EQ(data.savedPos, w.recordBlocks[0][0] * 128);
        EXPECT_EQ(data.recordIndex, 0);
        host.Section();
        EXPECT_EQ(host.Tell(), 0);
        EXPECT_EQ(host.GetData().savedPos, w.recordBlocks[0][0] * 128) << VariantName(newVariant);
    }
}

TEST(Position, StopSaveAndComeBack) {
    for (bool newVariant : kVariants) {
        fcw::Database db = NamedDb(newVariant, kFive);
        db.shuffleSeed = newVariant ? 0 : 11;
        TestHost host(fcw::Write(db).bytes);
        ASSERT_EQ(host.Open(), 0);
        host.Section();
        // Stop after the second record and capture the position there.
        host.answer = [](int32_t kind, int32_t, int n) -> int16_t { return kind == SO_BREAK_END || n == 1 ? 1 : 0; };
        host.Read();
        ASSERT_EQ(host.Records().size(), 2u);
        EXPECT_EQ(host.Tell(), 0);
        SaveData saved = host.GetData();
        EXPECT_EQ(saved.recordIndex, 2);
        EXPECT_EQ(saved.savedPos, host.BreakPositions().back());

        // Read on to the end, then go back to the saved point.
        host.answer = nullptr;
        host.Read();
        ASSERT_EQ(host.Records().size(), 5u);
        host.ClearCalls();
        host.SetData(saved);
        EXPECT_EQ(host.Seek(), 0);
        host.Read();
        EXPECT_EQ(host.Records(), decltype(kFive)(kFive.begin() + 2, kFive.end())) << VariantName(newVariant);
    }
}

TEST(Position, SetDataWritesAllEightBytesAndSeekFailsOutsideTheFile) {
    fcw::Written w = fcw::Write(NamedDb(true, kFive));
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);
    SaveData far = {static_cast<int32_t>(w.bytes.size()) + 128, 3, {0x12, 0x34}};
    host.SetData(far);
    SaveData back = host.GetData();
    EXPECT_EQ(std::memcmp(&back, &far, sizeof far), 0);
    EXPECT_EQ(host.Seek(), -1);
    host.SetData(SaveData{-5, 0, {0, 0}});
    EXPECT_EQ(host.Seek(), -1);
}

// Offsets are signed 32-bit values and wrap as such: a record asked for at the very top leaves
// the input ended there, and the next unread byte is one past it, which wraps to the bottom.
TEST(Position, OffsetsAtTheTopWrap) {
    for (bool newVariant : kVariants) {
        SCOPED_TRACE(VariantName(newVariant));
        TestHost host(fcw::Write(NamedDb(newVariant, {{"a"}, {"b"}})).bytes);
        ASSERT_EQ(host.Open(), 0);
        host.Section();
        host.ReadRecord(INT32_MAX);
        ASSERT_EQ(host.Tell(), 0);
        EXPECT_EQ(host.GetData().savedPos, INT32_MIN);

        // The same from a restored position; the sanitizer build checks that nothing overflows.
        host.SetData(SaveData{INT32_MAX, 0, {0, 0}});
        EXPECT_EQ(host.Seek(), -1);
        host.answer = [](int32_t, int32_t, int) -> int16_t { return 1; };
        host.Read();
        EXPECT_EQ(host.Tell(), 0);
    }
}

// A host whose seeks succeed everywhere (an input with no end) must not lead the search for a
// record marker beyond block 32767, the last there is, or below offset 0: from any offset the
// search ends after the blocks up to 32767, looks at no marker beyond them, and no offset wraps.
TEST(Position, TheRecordSearchEndsAtTheLastBlockNumber) {
    const int32_t kEnd = 32768 * 128;
    struct Case {
        const char *what;
        int32_t offset;
        size_t maxCalls;
    };
    const Case cases[] = {
        {"eight blocks before the end", 32760 * 128, 64},
        {"at the last block", 32767 * 128 + 5, 24},
        {"beyond the last block", kEnd, 24},
        {"at the top", INT32_MAX - 3, 24},
        {"below zero", -128 * 1000, 24},
        {"at the bottom", INT32_MIN, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestHost host(fcw::Write(NamedDb(true, {{"a"}})).bytes);
        host.seekAnywhere = true;
        ASSERT_EQ(host.Open(), 0);
        host.Section();
        host.ClearCalls();
        host.answer = [](int32_t, int32_t, int) -> int16_t { return 1; };
        host.ReadRecord(c.offset);
        host.SetData(SaveData{c.offset, 0, {0, 0}});
        host.Seek();
        host.Read();
        EXPECT_EQ(host.BreakPositions(SO_BREAK_END), std::vector<int32_t>{0});
        EXPECT_LE(host.calls.size(), c.maxCalls);
        // The input stands at most one block past the last when the search gives up, and the
        // fields of the record asked for are read from there.
        if (c.offset >= 0 && c.offset < kEnd) {
            for (const HostCall &read : host.InputCalls())
                EXPECT_TRUE(read.b >= c.offset && read.b < kEnd + 128) << read.b;
        }
    }
}
