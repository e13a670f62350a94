// summary.h: the line convert ends with: what was converted, what failed, what an interrupt left
// undone, and what was passed over in the folders, counted by reason.
#pragma once

#include "convert/discovery.h"
#include "convert/plan.h"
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
    std::size_t kept = 0; // jobs passed over because their output was there (--keep-existing)
    // Inputs named alike, each with the name it got: "b/odd.fcdb -> odd-2.csv".
    std::vector<std::string> namedAlike;
};

// How a job named alike with another is listed: "IN -> NAME.csv", or "IN -> table NAME" with
// --into (the output's folder is the one the summary names).
std::string namedAs(const Job &job);

// Why --verbose names a kept job as passed over: "its output out/a.csv is there already".
std::string keptWhy(const Job &job);

// "fcdb: converted 3 of 4 files (120 records) to out in 0.1 s; 1 of them recovered (2 records
// lost); 1 failed; 2 passed over (...)", and
// which inputs named alike got which name.
std::string summaryLine(const SummaryFacts &facts, const std::vector<PassedOver> &passedOver);

} // namespace fcdb
