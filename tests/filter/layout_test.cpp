// layout_test.cpp: the records a host shares with the filter keep one layout on every platform
// the filter is built for. On 32-bit Windows, the filter's own setting, pointers are 4 bytes; on
// a 64-bit build the pointer members grow but the pointer-free records must not move at all.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(void *) == 4, "the Windows build is the 32-bit one hosts load");
#endif

namespace {

constexpr size_t kPointer = sizeof(void *);

struct Layout {
    const char *what;
    size_t actual;
    size_t expected;
};

uint32_t Word(const uint8_t *bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

TEST(Layout, HostRecordsHaveTheirFixedOffsets) {
    const Layout layouts[] = {
        {"sizeof SaveData", sizeof(SaveData), 8},
        {"SaveData.savedPos", offsetof(SaveData, savedPos), 0},
        {"SaveData.recordIndex", offsetof(SaveData, recordIndex), 4},
        {"SaveData.reserved", offsetof(SaveData, reserved), 6},
        {"sizeof FieldDefRecord", sizeof(FieldDefRecord), 68},
        {"FieldDefRecord.size", offsetof(FieldDefRecord, size), 0},
        {"FieldDefRecord.width", offsetof(FieldDefRecord, width), 4},
        {"FieldDefRecord.name", offsetof(FieldDefRecord, name), 8},
        {"FieldDefRecord.type", offsetof(FieldDefRecord, type), 48},
        {"FieldDefRecord.reserved", offsetof(FieldDefRecord, reserved), 52},
        {"FieldDefRecord.flags", offsetof(FieldDefRecord, flags), 64},
        {"sizeof OpenInfo", sizeof(OpenInfo), 32},
        {"OpenInfo.hostWord", offsetof(OpenInfo, hostWord), 0},
        {"OpenInfo.flags", offsetof(OpenInfo, flags), 4},
        {"OpenInfo.formatName", offsetof(OpenInfo, formatName), 8},
        // The input object is four routine pointers; the filter calls the second and fourth.
        {"sizeof InputObject", sizeof(InputObject), 4 * kPointer},
        {"InputObject.read", offsetof(InputObject, read), 1 * kPointer},
        {"InputObject.seek", offsetof(InputObject, seek), 3 * kPointer},
        {"entry table", sizeof(VwRoutine[FC_ENTRY_SLOTS]), 22 * kPointer},
    };
    for (const Layout &layout : layouts) EXPECT_EQ(layout.actual, layout.expected) << layout.what;
#if defined(_WIN32) && !defined(_WIN64)
    EXPECT_EQ(offsetof(InputObject, read), 4u);
    EXPECT_EQ(offsetof(InputObject, seek), 12u);
    EXPECT_EQ(sizeof(VwRoutine[FC_ENTRY_SLOTS]), 88u);
#endif
}

// The filter writes through pointers the host gives it; each write must end where the record
// ends, or the host's neighbouring data is overwritten.
TEST(Layout, FilterWritesNoByteBeyondARecord) {
    const FilterLibrary &lib = FilterLibrary::Get();
    const uint8_t kGuard = 0xAB;

    VwRoutine table[FC_ENTRY_SLOTS + 4];
    std::memset(table, kGuard, sizeof table);
    lib.getRtns(table, 0xFFFF);
    for (size_t i = FC_ENTRY_SLOTS * kPointer; i < sizeof table; ++i)
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(table)[i], kGuard) << "entry table byte " << i;

    TestHost host(fcw::Write(NamedDb(true, {{"a", "b"}})).bytes);
    uint8_t info[sizeof(OpenInfo) + 16];
    std::memset(info, kGuard, sizeof info);
    ASSERT_EQ(host.Open(info), 0);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(info[i], kGuard) << "OpenInfo byte " << i << " belongs to the host";
    for (size_t i = sizeof(OpenInfo); i < sizeof info; ++i) EXPECT_EQ(info[i], kGuard) << "OpenInfo byte " << i;

    uint8_t saved[sizeof(SaveData) + 8];
    std::memset(saved, kGuard, sizeof saved);
    lib.getData(saved, host.proc);
    for (size_t i = sizeof(SaveData); i < sizeof saved; ++i) EXPECT_EQ(saved[i], kGuard) << "SaveData byte " << i;
}

// Read as bytes, the record passed to SO routine 15 is the little-endian layout hosts decode.
TEST(Layout, FieldDefRecordBytesAsPassed) {
    TestHost host(fcw::Write(NamedDb(false, {{"x", "y"}})).bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    std::vector<HostCall> defs = host.CallsOf(HostCall::FieldDef);
    ASSERT_EQ(defs.size(), 2u);
    uint8_t bytes[sizeof(FieldDefRecord)];
    std::memcpy(bytes, &defs[1].def, sizeof bytes);
    EXPECT_EQ(Word(bytes + 0), 68u);
    EXPECT_GE(Word(bytes + 4), 1u);
    EXPECT_LE(Word(bytes + 4), 250u);
    EXPECT_STREQ(reinterpret_cast<const char *>(bytes + 8), "F1");
    EXPECT_EQ(Word(bytes + 48), 12u);
    for (int i = 52; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << "reserved byte " << i;
    EXPECT_EQ(Word(bytes + 64), 1u);
}
