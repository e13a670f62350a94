// memory_accounting.cpp: a stand-in for the platform allocator, linked only into test and fuzz
// builds of the filter's objects. It counts every allocation and release, can make a chosen
// allocation fail as exhausted memory would, and aborts on a release of a block it never handed
// out. Its counters are global by nature; the shipped library links memory_posix.cpp or
// memory_win32.cpp instead and keeps no global state.
#include "platform/memory.h"

#include <stdio.h>
#include <stdlib.h>

#include "allocation_accounting.h"

namespace {

// The filter holds two blocks per open file; a few files side by side fit easily.
constexpr int kTracked = 64;

struct Tracked {
    void *block;
    size_t size;
};

Tracked gLive[kTracked];
AllocationCounts gCounts;
int64_t gFailIn = 0; // allocations to go until the armed failure; 0 = none armed
bool gArmedFromEnvironment = false;

// A whole program (fcdb with this layer's library) is armed from outside: FC_ACCOUNTING_FAIL_NTH=n
// makes its nth allocation fail.
void ArmFromEnvironment() {
    if (gArmedFromEnvironment) return;
    gArmedFromEnvironment = true;
    if (const char *nth = getenv("FC_ACCOUNTING_FAIL_NTH")) gFailIn = atoll(nth);
}

[[noreturn]] void Fatal(const char *what) {
    fprintf(stderr, "memory_accounting: %s\n", what);
    abort();
}

} // namespace

void *PlatformAllocZeroed(size_t size, PlatformHandle *handle) {
    ArmFromEnvironment();
    if (gFailIn > 0 && --gFailIn == 0) {
        ++gCounts.failures;
        *handle = nullptr;
        return nullptr;
    }
    void *block = calloc(1, size);
    if (block == nullptr) Fatal("out of memory");
    int slot = 0;
    while (slot < kTracked && gLive[slot].block != nullptr) ++slot;
    if (slot == kTracked) Fatal("more live blocks than any test holds");
    gLive[slot] = {block, size};
    ++gCounts.allocations;
    ++gCounts.live;
    gCounts.liveBytes += static_cast<int64_t>(size);
    *handle = block;
    return block;
}

void PlatformRelease(PlatformHandle handle) {
    for (Tracked &t : gLive) {
        if (t.block == handle && handle != nullptr) {
            ++gCounts.releases;
            --gCounts.live;
            gCounts.liveBytes -= static_cast<int64_t>(t.size);
            free(t.block);
            t = {nullptr, 0};
            return;
        }
    }
    Fatal("release of a block that is not live");
}

AllocationCounts AccountingCounts() { return gCounts; }

void AccountingReset() {
    gArmedFromEnvironment = true;
    int64_t live = gCounts.live, liveBytes = gCounts.liveBytes;
    gCounts = {};
    gCounts.live = live;
    gCounts.liveBytes = liveBytes;
    gFailIn = 0;
}

void AccountingFailNth(int64_t nth) {
    gArmedFromEnvironment = true;
    gFailIn = nth;
}
