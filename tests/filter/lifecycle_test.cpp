// lifecycle_test.cpp: the entry table by host version, SO routine installation and the reset
// that VwLocalUp performs.
#include <gtest/gtest.h>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

static VwRoutine Marker(int n) { return reinterpret_cast<VwRoutine>(static_cast<uintptr_t>(0x1000 + n)); }

TEST(EntryTable, SlotsWrittenDependOnTheHostVersion)
{
    const FilterLibrary &lib = FilterLibrary::Get();
    struct Case { uint16_t version; bool slot18; bool slots19to21; };
    for (Case c : {Case{18, false, false}, Case{19, true, false}, Case{21, true, false}, Case{22, true, true}, Case{40, true, true}}) {
        VwRoutine table[FC_ENTRY_SLOTS];
        for (int i = 0; i < FC_ENTRY_SLOTS; ++i)
            table[i] = Marker(i);
        EXPECT_EQ(lib.getRtns(table, c.version), table);
        EXPECT_EQ(table[FC_SLOT_STREAM_OPEN], lib.Symbol("VwStreamOpen"));
        EXPECT_EQ(table[FC_SLOT_SET_SO_RTN], lib.Symbol("VwSetSoRtn"));
        EXPECT_EQ(table[FC_SLOT_EMPTY], lib.Symbol("VwDoSpecial"));
        EXPECT_EQ(table[15], nullptr);
        EXPECT_EQ(table[16], nullptr);
        EXPECT_EQ(table[FC_SLOT_STREAM_READ_RECORD], lib.Symbol("VwStreamReadRecord"));
        EXPECT_EQ(table[18], c.slot18 ? lib.Symbol("VwDoSpecial") : Marker(18)) << c.version;
        for (int i = 19; i < 22; ++i)
            EXPECT_EQ(table[i], c.slots19to21 ? nullptr : Marker(i)) << c.version << " slot " << i;
    }
}

TEST(EntryTable, SlotsHoldTheExportedRoutines)
{
    const FilterLibrary &lib = FilterLibrary::Get();
    const char *names[] = {"VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamTell", "VwStreamSeek",
                           "VwGetInfo", "VwGetData", "VwSetData", "VwLocalUp", "VwLocalDown",
                           "VwAllocProc", "VwFreeProc", "VwSetUser", "VwSetSoRtn"};
    for (int slot = 0; slot < 14; ++slot)
        EXPECT_EQ(lib.table[slot], lib.Symbol(names[slot])) << names[slot];
}

static int16_t g_hits;
static void Routine104(int32_t, int32_t) { ++g_hits; }

TEST(SoRoutines, SetSoRtnStoresOnlyIdsOneTo107)
{
    const FilterLibrary &lib = FilterLibrary::Get();
    ProcBlock *proc = lib.allocProc();
    ASSERT_NE(proc, nullptr);
    InputObject input{};
    StreamHandle *stream = nullptr;
    lib.localUp(&input, &stream, proc);
    VwRoutine r = reinterpret_cast<VwRoutine>(Routine104);
    EXPECT_EQ(lib.setSoRtn(0, r, proc), r);
    EXPECT_EQ(lib.setSoRtn(108, r, proc), r);
    EXPECT_EQ(lib.setSoRtn(-1, nullptr, proc), lib.emptyRoutine);
    EXPECT_EQ(lib.setSoRtn(104, r, proc), r);
    EXPECT_EQ(lib.setSoRtn(5, nullptr, proc), lib.emptyRoutine);
    InputObject *back = nullptr;
    EXPECT_EQ(lib.localDown(stream, &back), &input);
    EXPECT_EQ(back, &input);
    lib.freeProc(proc);
}

TEST(SoRoutines, LocalUpForgetsRoutinesInstalledBefore)
{
    // A database whose open and section reach SO 13: a routine installed before VwLocalUp
    // must not be called.
    auto written = fcw::Write(NamedDb(true, {{"a"}}));
    TestHost host(written.bytes);
    host.lib.setSoRtn(SO_FIELDS_BEGIN, nullptr, host.proc);
    StreamHandle *second = nullptr;
    host.lib.setSoRtn(SO_FIELDS_END, reinterpret_cast<VwRoutine>(Routine104), host.proc);
    host.lib.localUp(&host.input.object, &second, host.proc);
    ASSERT_NE(second, nullptr);
    g_hits = 0;
    ASSERT_EQ(host.lib.streamOpen(second, 0, 0, nullptr, host.proc), 0);
    host.lib.streamSection(second, host.proc);
    EXPECT_EQ(g_hits, 0);
    EXPECT_TRUE(host.calls.empty() || host.CallsOf(HostCall::FieldDef).empty());
    InputObject *back = nullptr;
    host.lib.localDown(second, &back);
}

TEST(SoRoutines, EveryCallCarriesTheUserValues)
{
    TestHost host(fcw::Write(NamedDb(false, {{"x", "y"}})).bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    int so = 0;
    for (const HostCall &call : host.calls) {
        if (call.kind == HostCall::Read || call.kind == HostCall::Seek)
            continue;
        ++so;
        EXPECT_EQ(call.user1, host.user1);
        EXPECT_EQ(call.user2, host.user2);
    }
    EXPECT_GT(so, 5);
}
