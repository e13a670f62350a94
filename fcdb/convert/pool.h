// pool.h: convert's workers: one session per file on a pool of threads sharing the one loaded
// filter, the outputs handed to a CommitGroup. A failed file is reported and the others go on.
#pragma once

#include "convert/plan.h"
#include "convert/progress.h"
#include "open/open.h"
#include "formats/writer.h"

#include <cstdint>
#include <vector>

namespace fcdb {

// What the pool did: files converted, files that failed, records in the converted files; with
// recover, the files of those that were recovered (converted too) and the records they lost.
struct PoolResult {
    int converted = 0;
    int failed = 0;
    uint64_t records = 0;
    int recovered = 0;
    uint64_t lost = 0;
};

// Converts every job (a job with a refusal fails with it) on up to `threads` threads, each file
// opened by the request given with its own path (with Recovery::OnRefusal a file the filter
// refuses is recovered as fcdb recover does it, and, unless quiet, what recovery says of it is
// printed), printing failures and, unless quiet, warnings through progress. After SIGINT
// (interruptRequested) no job is started and those running are given up; what was finished is
// still named before it returns.
PoolResult runJobs(const std::vector<Job> &jobs, std::shared_ptr<const FilterLibrary> filter,
                   const OpenRequest &request, const WriterOptions &options, unsigned threads, Progress &progress,
                   bool quiet);

} // namespace fcdb
