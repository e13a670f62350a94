// allocation_accounting.h: the counters and the failure switch of the accounting platform
// layer (memory_accounting.cpp beside it). Only test and fuzz builds link that layer in
// place of the real allocator; the shipped library has none of this state.
#pragma once

#include <cstdint>

struct AllocationCounts {
    int64_t allocations = 0; // PlatformAllocZeroed calls that returned a block
    int64_t failures = 0;    // PlatformAllocZeroed calls made to fail
    int64_t releases = 0;    // PlatformRelease calls
    int64_t live = 0;        // blocks handed out and not yet released
    int64_t liveBytes = 0;
};

AllocationCounts AccountingCounts();
// Zeroes the counters and disarms the failure switch. Blocks still live stay tracked.
void AccountingReset();
// Makes the nth allocation from now on fail (1 = the next one); 0 disarms. A program that
// never calls this is armed by the environment variable FC_ACCOUNTING_FAIL_NTH instead.
void AccountingFailNth(int64_t nth);
