// global_memory_test.cpp: on Windows the filter's two blocks per file are movable, zero-filled
// global allocations, locked for their whole life, each holding its own allocation handle, and
// released through that handle. Compiled into filter_tests on Windows only.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "filter_library.h"

namespace {

// The handle of the global allocation behind block, checked to be what the filter must make.
HGLOBAL CheckedHandle(const void *block, const char *what) {
    HGLOBAL handle = GlobalHandle(block);
    EXPECT_NE(handle, nullptr) << what << " is not a global allocation";
    if (handle == nullptr) return nullptr;
    EXPECT_NE(static_cast<const void *>(handle), block) << what << " is a fixed allocation, not a movable one";
    EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 1u) << what << " is not locked exactly once";
    return handle;
}

// Whether the block keeps handle in one of its pointer-aligned words.
bool HoldsHandle(const void *block, HGLOBAL handle) {
    size_t size = GlobalSize(handle);
    const unsigned char *bytes = static_cast<const unsigned char *>(block);
    for (size_t at = 0; at + sizeof handle <= size; at += sizeof handle) {
        HGLOBAL word;
        std::memcpy(&word, bytes + at, sizeof word);
        if (word == handle) return true;
    }
    return false;
}

} // namespace

TEST(GlobalMemory, ProcBlockIsALockedMovableAllocationReleasedThroughItsHandle) {
    const FilterLibrary &lib = FilterLibrary::Get();
    ProcBlock *proc = lib.allocProc();
    ASSERT_NE(proc, nullptr);
    HGLOBAL handle = CheckedHandle(proc, "ProcBlock");
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(HoldsHandle(proc, handle));
    SaveData saved;
    std::memset(&saved, 0xAB, sizeof saved);
    lib.getData(&saved, proc);
    EXPECT_EQ(saved.savedPos, 0);
    EXPECT_EQ(saved.recordIndex, 0);
    lib.freeProc(proc);
    EXPECT_EQ(GlobalHandle(proc), nullptr) << "the ProcBlock outlived VwFreeProc";
}

TEST(GlobalMemory, StreamHandleIsALockedMovableAllocationReleasedThroughItsHandle) {
    const FilterLibrary &lib = FilterLibrary::Get();
    ProcBlock *proc = lib.allocProc();
    ASSERT_NE(proc, nullptr);
    InputObject input = {};
    StreamHandle *stream = nullptr;
    lib.localUp(&input, &stream, proc);
    ASSERT_NE(stream, nullptr);
    HGLOBAL handle = CheckedHandle(stream, "StreamHandle");
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(HoldsHandle(stream, handle));
    InputObject *given = nullptr;
    EXPECT_EQ(lib.localDown(stream, &given), &input);
    EXPECT_EQ(given, &input);
    EXPECT_EQ(GlobalHandle(stream), nullptr) << "the StreamHandle outlived VwLocalDown";
    lib.freeProc(proc);
}
