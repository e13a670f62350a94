// filter_host.h: the smallest host that can drive the filter for timing: the library loaded at
// run time and reached through its entry table, an input object over bytes in memory, and SO
// routines that do nothing but count what they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fcfilter.h"

namespace fcbench {

// The filter's routines, found the way a host finds them: dlopen, VwGetRtns, the entry table.
struct FilterRoutines {
    VwAllocProcFn allocProc;
    VwFreeProcFn freeProc;
    VwLocalUpFn localUp;
    VwLocalDownFn localDown;
    VwSetUserFn setUser;
    VwSetSoRtnFn setSoRtn;
    VwStreamOpenFn streamOpen;
    VwStreamFn streamSection;
    VwStreamFn streamRead;
    VwStreamFn streamSeek;
    VwGetDataFn getData;
    VwSetDataFn setData;
    std::string path;
};

// Loads the library once (FCFILTER_LIBRARY overrides the built-in path); aborts with a message
// when it cannot.
const FilterRoutines &Filter();

// The input object, host data after its members. read copies up to size bytes from the
// position; seek (origin 0) fails outside the file.
struct MemoryInput {
    InputObject object;
    const uint8_t *data;
    size_t size;
    size_t position;
    uint64_t reads;
    uint64_t seeks;
};
void InitMemoryInput(MemoryInput *input, const uint8_t *data, size_t size);

// What the counting SO routines saw.
struct Counts {
    uint64_t records = 0;   // kind-5 breaks
    uint64_t textBytes = 0; // bytes handed to SO 10 and 11
    uint64_t textCalls = 0;
    uint64_t fields = 0; // SO 15 calls
    uint64_t marks = 0;  // SO 13, 17, 18 and 99 calls
};

// One open file: proc block, stream handle and counting SO routines, torn down by the
// destructor. The break routine answers 1 at the end of the data and 0 after a record.
class Session {
public:
    Session(const uint8_t *data, size_t size);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int16_t Open();
    int16_t Section();
    int16_t Read();
    // Back to the position captured by Remember(), as a host returns to a saved point.
    void Remember();
    void Rewind();

    Counts counts;
    MemoryInput input;

private:
    const FilterRoutines &filter_;
    ProcBlock *proc_ = nullptr;
    StreamHandle *stream_ = nullptr;
    SaveData saved_ = {};
};

// The floor: one pass over the file through the same input object in 512-byte reads, touching
// every byte. Returns a value that depends on every byte.
uint64_t FloorPass(MemoryInput *input);

} // namespace fcbench
