// careful_host.h: a host that drives the filter through its entry table the way a careful
// document viewer would, and checks everything a host can see: the results of every routine,
// the SO calls (ids, order, arguments, text pieces, field definitions), the input calls, the
// filter's two allocations, and the amount of host reading per call (work_bound.h). Any
// violation prints what went wrong and aborts, which is what a fuzz target needs. Optionally its
// input object misbehaves (reads that fail, counts above the size asked for, seeks that fail),
// and one of the filter's two allocations can be made to fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fuzzhost {

struct InputFaults {
    uint32_t failReadsFrom = UINT32_MAX; // read calls are numbered from 0; this one on fail
    uint32_t failEveryNthRead = 0;       // 0: none; else every nth read fails as well
    uint32_t countExtra = 0;             // added to every count reported (low and high bits)
    bool failedReadDelivers = false;     // a failing read still copies bytes and sets a count
    uint32_t failSeeksFrom = UINT32_MAX; // seek calls are numbered from 0
    int32_t seekLimit = INT32_MAX;       // seeks to this offset or beyond fail, inside the file too
    int failAllocation = 0;              // 0: none; 1: VwAllocProc's block; 2: VwLocalUp's
};

// Host calls made by one filter routine, and what bound they were held to.
struct CallCost {
    uint64_t reads = 0;
    uint64_t seeks = 0;
    uint64_t total() const { return reads + seeks; }
};

struct SessionReport {
    int16_t openResult = 0;
    int fields = 0;
    int records = 0;      // kind-5 breaks seen in VwStreamRead
    CallCost open;        // VwStreamOpen
    CallCost section;     // VwStreamSection
    CallCost worstRecord; // the most expensive single record delivered
    uint64_t worstRecordBound = 0;
};

// Runs one whole session over file: open, section, read every record, read records at the
// offsets from the breaks and at extraOffsets, tell / get / set / seek, local-down, free.
// Aborts on any violation. The filter must be linked with the accounting allocator.
SessionReport RunSession(std::span<const uint8_t> file, const InputFaults &faults,
                         std::span<const int32_t> extraOffsets);

// Splits a fuzz input into faults (its first bytes) and the file (the rest).
struct HostileInput {
    InputFaults faults;
    std::vector<int32_t> offsets;
    std::span<const uint8_t> file;
};
inline constexpr size_t kHostilePrefix = 16;
HostileInput DecodeHostile(std::span<const uint8_t> data);

} // namespace fuzzhost
