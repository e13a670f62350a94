// position_test.cpp: information queries, and capturing and restoring the reading position.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

TEST(Info, FixedAnswers)
{
    const FilterLibrary &lib = FilterLibrary::Get();
    struct Case { int16_t code; uint32_t value; int bytes; };
    const Case cases[] = {{1, 8, 2}, {2, 1856, 2}, {3, 0, 2}, {4, 400, 2}, {5, 440, 2}, {6, 1, 2}, {7, 1214, 2},
                          {10, 0, 2}, {11, 0, 2}, {12, FCFILTER_MARKER, 4}, {13, 0, 4}};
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
        for (uint8_t b : buffer)
            EXPECT_EQ(b, 0xEE);
    }
}

TEST(Info, BuildDateAndTime)
{
    const FilterLibrary &lib = FilterLibrary::Get();
    char date[12], time[9];
    ASSERT_EQ(lib.getInfo(date, 8), 1);
    ASSERT_EQ(lib.getInfo(time, 9), 1);
    EXPECT_EQ(date[11], '\0');
    EXPECT_EQ(time[8], '\0');
    EXPECT_TRUE(std::regex_match(date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}"))) << date;
    EXPECT_TRUE(std::regex_match(time, std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]"))) << time;
}

static const std::vector<std::vector<std::string>> kFive = {{"r0"}, {"r1"}, {"r2"}, {"r3"}, {"r4"}};

TEST(Position, AfterOpenAndAfterSection)
{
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

TEST(Position, StopSaveAndComeBack)
{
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

TEST(Position, SetDataWritesAllEightBytesAndSeekFailsOutsideTheFile)
{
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
