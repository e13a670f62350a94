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
    std::string refusal;     // set when the output would replace one of the inputs
    bool kept = false;       // keepExisting: the output (or table) is there already; not converted again
    bool namedAlike = false; // another input has the same name, so the names tell them apart
};

// What convert is asked: the inputs (files and folders), and either a folder for one output per
// input or one SQLite database for a table per input.
struct PlanRequest {
    std::vector<std::string> inputs;
    bool recursive = false;
    std::string to;   // the outputs' folder, created when missing
    std::string into; // or: the one SQLite database
    Format format = Format::Csv;
    unsigned threads = 1;
    bool keepExisting = false; // mark the jobs whose output is already there as kept
    int lockTimeoutMs = 60000; // how long to wait for another writer of --into's database
};

struct ConvertPlan {
    std::vector<Job> jobs;              // one per input, in the order convert takes them
    std::vector<PassedOver> passedOver; // what the folders held besides databases
};

// The whole plan: finds the inputs, makes the --to folder, names every output or table, refuses
// outputs that are inputs and, with keepExisting, marks the jobs whose output is there. Every
// output ever named is complete (outputs are placed whole), so one that is there needs no look
// inside. Throws FileError when a folder named cannot be read or the --to folder cannot be made.
ConvertPlan planConvert(const PlanRequest &request);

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
