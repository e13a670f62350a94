// plan.h: what convert will write: an output name for every input (made unique when inputs are
// named alike), or with --into a table of one database, and a refusal for every output that would
// replace one of the inputs.
#pragma once

#include "convert/discovery.h"
#include "formats/writer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fcdb {

struct Job {
    std::string input;
    std::string output;
    std::string table; // --into: the file's table in the one database
    uint64_t size = 0;
    int headerCount = 0;
    std::string refusal; // set when the output would replace one of the inputs
};

// Whether folder holds nothing (then no output there can replace a file).
bool holdsNothing(const std::string &folder);

// One output in folder `to` per file, named after it with the format's extension, "-2", "-3"...
// added when two files would get one name. outputsAreNew: the folder is known to hold none of
// them, so no output is looked at for a refusal.
std::vector<Job> planJobs(const std::vector<Input> &files, const std::filesystem::path &to, Format format,
                          unsigned threads, bool outputsAreNew);

// --into: every job writes to the one database, its table named after its file, made unique
// with "-2", "-3"... ignoring ASCII case as SQLite does.
void nameTables(std::vector<Job> &jobs, const std::vector<Input> &files, const std::string &into, unsigned threads);

} // namespace fcdb
