// filter_host.h: the smallest host that can drive the filter for timing: the library loaded at
// run time and reached through its entry table, the testing hosts' input object over bytes in
// memory with nothing added (its read copies up to size bytes from the position; its seek, from
// the start only, fails outside the file), and SO routines that do nothing but count what they
// are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fcfilter.h"
#include "filter_library.h"
#include "memory_input.h"

namespace fcbench {

// The filter's routines, found the way a host finds them: dlopen, VwGetRtns, the entry table.
// Loads the library once (FCFILTER_LIBRARY overrides the built-in path); exits with a message
// when it cannot.
const FilterLibrary &Filter();

using MemoryInput = fchost::MemoryInput<>;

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
    const FilterLibrary &filter_;
    ProcBlock *proc_ = nullptr;
    StreamHandle *stream_ = nullptr;
    SaveData saved_ = {};
};

// The floor: one pass over the file through the same input object in 512-byte reads, touching
// every byte. Returns a value that depends on every byte.
uint64_t FloorPass(MemoryInput *input);

} // namespace fcbench
