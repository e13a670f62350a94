// session_fuzz.cpp: fuzz target for the filter session. The input is the database file; a
// careful host opens it, describes the fields, reads every record, reads single records at the
// offsets the breaks named and at two offsets taken from header bytes 24 to 29 (which the filter
// itself never reads), moves the position about and closes, checking everything it can see.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "careful_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::span<const uint8_t> file(data, size);
    std::vector<int32_t> offsets;
    if (size >= 30) {
        offsets.push_back(static_cast<int16_t>(data[24] | data[25] << 8));
        offsets.push_back(static_cast<int16_t>(data[26] | data[27] << 8) * 128 + (data[28] & 0x7F));
    }
    fuzzhost::RunSession(file, {}, offsets);
    return 0;
}
