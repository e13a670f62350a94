// hostile_input_fuzz.cpp: fuzz target for the filter session with an input object that
// misbehaves. The first 16 bytes of the input choose the faults (reads failing from a chosen
// call or every nth one, counts above the size asked for, a failing read that still delivers,
// seeks failing from a chosen call or beyond a chosen offset, an allocation failing) and two
// offsets for VwStreamReadRecord; the rest is the database file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "careful_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzhost::HostileInput in = fuzzhost::DecodeHostile(std::span<const uint8_t>(data, size));
    fuzzhost::RunSession(in.file, in.faults, in.offsets);
    return 0;
}
