// allocation_test.cpp: the filter allocates exactly its two blocks per file and gives both
// back, and it reports exhausted memory the one way it can: VwAllocProc returns null, and
// VwLocalUp writes a null handle and still starts the SO table afresh.
#include <gtest/gtest.h>

#include "allocation_accounting.h"
#include "careful_host.h"
#include "corpus.h"
#include "proc_block.h"

namespace {

TEST(Allocation, OpeningAndReadingAnyDatabaseCostsTwoBlocksFreedAgain) {
    for (const CorpusFile &file : Corpus()) {
        SCOPED_TRACE(file.name);
        AccountingReset();
        fuzzhost::RunSession(file.bytes, {}, file.offsets);
        AllocationCounts counts = AccountingCounts();
        EXPECT_EQ(counts.allocations, 2);
        EXPECT_EQ(counts.releases, 2);
        EXPECT_EQ(counts.live, 0);
        EXPECT_EQ(counts.liveBytes, 0);
    }
}

TEST(Allocation, FilesSideBySideHoldTwoBlocksEach) {
    AccountingReset();
    InputObject input = {};
    ProcBlock *procs[3];
    StreamHandle *streams[3];
    for (int i = 0; i < 3; ++i) {
        procs[i] = VwAllocProc();
        ASSERT_NE(procs[i], nullptr);
        VwLocalUp(&input, &streams[i], procs[i]);
        ASSERT_NE(streams[i], nullptr);
    }
    EXPECT_EQ(AccountingCounts().live, 6);
    EXPECT_EQ(AccountingCounts().liveBytes, static_cast<int64_t>(3 * (sizeof(ProcBlock) + sizeof(StreamHandle))));
    for (int i = 0; i < 3; ++i) {
        InputObject *back = nullptr;
        EXPECT_EQ(VwLocalDown(streams[i], &back), &input);
        VwFreeProc(procs[i]);
    }
    EXPECT_EQ(AccountingCounts().live, 0);
}

TEST(Allocation, AllocProcGivesNullWhenMemoryIsExhausted) {
    AccountingReset();
    AccountingFailNth(1);
    EXPECT_EQ(VwAllocProc(), nullptr);
    AllocationCounts counts = AccountingCounts();
    EXPECT_EQ(counts.failures, 1);
    EXPECT_EQ(counts.live, 0);
    // The next allocation succeeds again: the failure was that one call's.
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    VwFreeProc(proc);
    EXPECT_EQ(AccountingCounts().live, 0);
}

void SomeRoutine() {}

TEST(Allocation, LocalUpWritesNullAndStillResetsTheSoTable) {
    AccountingReset();
    ProcBlock *proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    for (int16_t id : {1, 5, 10, 107}) VwSetSoRtn(id, &SomeRoutine, proc);
    InputObject input = {};
    StreamHandle *stream = reinterpret_cast<StreamHandle *>(&input); // anything but null
    AccountingFailNth(1);
    VwLocalUp(&input, &stream, proc);
    EXPECT_EQ(stream, nullptr);
    for (int slot = 0; slot < kSoSlots; ++slot)
        EXPECT_EQ(proc->so.routines[slot], &EmptyRoutine) << "SO slot for id " << slot + 1;
    EXPECT_EQ(AccountingCounts().live, 1);
    VwFreeProc(proc);
    EXPECT_EQ(AccountingCounts().live, 0);
}

TEST(Allocation, AFailedAllocationInEitherPlaceLeavesNothingBehind) {
    // The careful host checks the null results and that nothing stays allocated.
    const CorpusFile file = Corpus().front();
    for (int which : {1, 2}) {
        fuzzhost::InputFaults faults;
        faults.failAllocation = which;
        fuzzhost::RunSession(file.bytes, faults, {});
        EXPECT_EQ(AccountingCounts().live, 0) << which;
        EXPECT_EQ(AccountingCounts().failures, 1) << which;
    }
}

} // namespace
