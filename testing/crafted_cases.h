// crafted_cases.h: hand-made worst cases for the filter's work: chains that loop or cross,
// record counts far beyond the chain, 32768 fields, items claiming 32767 bytes, runs and
// offsets reaching far past the end. The bounded-work tests run them and the seed corpus
// starts from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzhost {

struct CraftedCase {
    std::string name;
    std::vector<uint8_t> file;
    std::vector<int32_t> offsets; // for VwStreamReadRecord, besides those the breaks name
};

std::vector<CraftedCase> CraftedCases();

} // namespace fuzzhost
