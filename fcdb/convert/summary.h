// summary.h: the line convert ends with: what was converted, what failed, what an interrupt left
// undone, and what was passed over in the folders, counted by reason.
#pragma once

#include "convert/discovery.h"
#include "convert/pool.h"

#include <cstddef>
#include <string>
#include <vector>

namespace fcdb {

struct SummaryFacts {
    bool interrupted = false;
    PoolResult result;
    std::size_t jobs = 0;
    std::string destination; // "to DIR" or "into FILE"
    double seconds = 0;
    bool verbose = false; // the files passed over were named one by one
};

// "fcdb: converted 3 of 4 files (120 records) to out in 0.1 s; 1 failed; 2 passed over (...)".
std::string summaryLine(const SummaryFacts &facts, const std::vector<PassedOver> &passedOver);

} // namespace fcdb
