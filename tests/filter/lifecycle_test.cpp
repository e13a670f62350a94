// lifecycle_test.cpp: the entry table by host version, SO routine installation and the reset
// that VwLocalUp performs.
#include <gtest/gtest.h>

#include "fcwriter.h"
#include "fixtures.h"
#include "test_host.h"

static VwRoutine Marker(int n) { return reinterpret_cast<VwRoutine>(static_cast<uintptr_t>(0x1000 + n)); }

TEST(EntryTable, SlotsWrittenDependOnTheHostVersion) {
    const FilterLibrary &lib = FilterLibrary::Get();
    struct Case {
        uint16_t version;
        bool slot18;
        bool slots19to21;
    };
    for (Case c : {Case{18, false, false}, Case{19, true, false}, Case{21, true, false}, Case{22, true, true},
                   Case{40, true, true}}) {
        VwRoutine table[FC_ENTRY_SLOTS];
        for (int i = 0; i < FC_ENTRY_SLOTS; ++i) table[i] = Marker(i);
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

TEST(EntryTable, SlotsHoldTheExportedRoutines) {
    const FilterLibrary &lib = FilterLibrary::Get();
    const char *names[] = {"VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamTell", "VwStreamSeek",
                           "VwGetInfo",    "VwGetData",       "VwSetData",    "VwLocalUp",    "VwLocalDown",
                           "VwAllocProc",  "VwFreeProc",      "VwSetUser",    "VwSetSoRtn"};
    for (int slot = 0; slot < 14; ++slot) EXPECT_EQ(lib.table[slot], lib.Symbol(names[slot])) << names[slot];
}

static int16_t g_hits;
static void Routine104(int32_t, int32_t) { ++g_hits; }

TEST(SoRoutines, SetSoRtnStoresOnlyIdsOneTo107) {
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

TEST(SoRoutines, LocalUpForgetsRoutinesInstalledBefore) {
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

TEST(SoRoutines, EveryCallCarriesTheUserValues) {
    TestHost host(fcw::Write(NamedDb(false, {{"x", "y"}})).bytes);
    ASSERT_EQ(host.Open(), 0);
    host.Section();
    host.Read();
    int so = 0;
    for (const HostCall &call : host.calls) {
        if (call.kind == HostCall::Read || call.kind == HostCall::Seek) continue;
        ++so;
        EXPECT_EQ(call.user1, host.user1);
        EXPECT_EQ(call.user2, host.user2);
    }
    EXPECT_GT(so, 5);
}

TEST(Lifecycle, NullBlocksAreReleasedAsNothing) {
    // Either allocation can fail; a host cleaning up after that passes back the null it got.
    const FilterLibrary &lib = FilterLibrary::Get();
    lib.freeProc(nullptr);
    InputObject *back = reinterpret_cast<InputObject *>(uintptr_t{0x1});
    EXPECT_EQ(lib.localDown(nullptr, &back), nullptr);
    EXPECT_EQ(back, nullptr);
}

// Without a file the open accepted, the stream routines read nothing: the section is announced
// with no field definitions, reading ends the data at once, and a single record is the end of
// the data too. A new block's zeros name block 0, linking to itself, as the form and first record;
// a refused open leaves whatever it had read so far.
TEST(Lifecycle, WithoutAnAcceptedOpenNothingIsRead) {
    const fcw::Bytes twoZeros = {0x00, 0x00};
    const fcw::Bytes contacts = fcw::Write(NamedDb(false, {{"Ann", "Oslo"}, {"Bob", "Rome"}})).bytes;
    fcw::Bytes refusedLater = contacts;
    fcw::PutByte(refusedLater, 9, 'g'); // the signature in the wrong case
    struct Case {
        const char *state;
        fcw::Bytes file;
        std::vector<int16_t> opens; // results of the opens made before, in order
    };
    const std::vector<Case> cases = {
        {"before any open", twoZeros, {}},
        {"after an open refused as no database", twoZeros, {-2}},
        {"after an open refused as empty", fcw::Bytes(128, 0x00), {-3}},
        {"after a second open, refused, of a file opened before", contacts, {0, -2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        TestHost host(c.file);
        for (size_t i = 0; i < c.opens.size(); ++i) {
            if (i == 1) host.file = refusedLater;
            ASSERT_EQ(host.Open(), c.opens[i]);
        }
        host.ClearCalls();
        host.Section();
        std::vector<HostCall::Kind> kinds;
        for (const HostCall &call : host.calls) kinds.push_back(call.kind);
        EXPECT_EQ(kinds, (std::vector<HostCall::Kind>{HostCall::Section18, HostCall::Section99, HostCall::FieldsBegin,
                                                      HostCall::FieldsEnd}));

        host.ClearCalls();
        host.Read();
        host.answer = [](int32_t kind, int32_t, int) -> int16_t { return kind == SO_BREAK_END ? 7 : 8; };
        EXPECT_EQ(host.ReadRecord(0), 7);
        EXPECT_EQ(host.ReadRecord(128), 7);
        EXPECT_EQ(host.Tell(), 0);
        EXPECT_EQ(host.BreakPositions(SO_BREAK_END), (std::vector<int32_t>{0, 0, 0}));
        EXPECT_TRUE(host.BreakPositions(SO_BREAK_RECORD).empty());
        EXPECT_TRUE(host.CallsOf(HostCall::Text).empty());
        EXPECT_TRUE(host.InputCalls().empty());
        EXPECT_TRUE(host.CallsOf(HostCall::Seek).empty());
    }
}

// The open walked the form chain, but an input may answer differently when the section reads it
// again: here the form's second block then links to itself, and the form holds only characters
// with the continuation mark, so the search for the first name carries on from item to item, round
// and round. It must end where the chain comes round, and every field goes out with an empty name.
TEST(Lifecycle, AFormChainThatComesRoundEndsTheNames) {
    fcw::Database db = NamedDb(false, {{"a", "b", "c"}});
    db.formItems.assign(3, fcw::Plain(std::string(60, '_')));
    fcw::Written w = fcw::Write(db);
    ASSERT_GE(w.formBlocks.size(), 2u);
    TestHost host(w.bytes);
    ASSERT_EQ(host.Open(), 0);

    // Three items of continuation characters fill a block's data exactly: 120 bytes in the
    // form's first block (from byte 8), 126 in the others (from byte 2).
    auto fill = [&](int block, size_t from, std::initializer_list<int> chars) {
        fcw::Bytes data;
        for (int n : chars) {
            data.push_back(0x00);
            data.push_back(static_cast<uint8_t>(3 * n));
            for (int i = 0; i < n; ++i) data = fcw::Cat({data, fcw::Continuation()});
        }
        ASSERT_EQ(from + data.size(), 128u);
        std::copy(data.begin(), data.end(),
                  host.file.begin() + static_cast<ptrdiff_t>(block) * 128 + static_cast<ptrdiff_t>(from));
    };
    fill(w.formBlocks[0], 8, {12, 13, 13});
    fill(w.formBlocks[1], 2, {13, 13, 14});
    fcw::PutWordLE(host.file, static_cast<size_t>(w.formBlocks[0]) * 128, static_cast<uint16_t>(w.formBlocks[1]));
    fcw::PutWordLE(host.file, static_cast<size_t>(w.formBlocks[1]) * 128, static_cast<uint16_t>(w.formBlocks[1]));

    host.ClearCalls();
    host.Section();
    EXPECT_EQ(host.Fields(), (std::vector<FieldSeen>{{"", 10}, {"", 10}, {"", 10}}));
    EXPECT_LE(host.InputCalls().size(), 8u);
}
