// run.h: the two ways the benchmark gets rows out of a file: the filter's export of the
// undamaged file (what is expected), and recovery of a damaged one through fcdb's library, as
// every front end calls it; or, for comparison, the plain export a damaged file gets without it.
#pragma once

#include "host/plugin.h"

#include <memory>
#include <string>
#include <vector>

#include "fcwriter.h"

namespace fcrecbench {

using Values = std::vector<std::string>; // a row's field texts as the filter delivers them

struct Row {
    std::string status; // "intact", "found" or "partial" (the plain export: "intact")
    int block = -1;     // first block, as the report gives it
    Values values;
};

struct Outcome {
    std::vector<Row> rows;
    bool reportMismatch = false; // the report's rows do not match the rows delivered
    std::string failure;         // recovery threw: its message
};

class Runner {
public:
    // Loads the filter at filterPath; throws fcdb::FileError when it cannot.
    Runner(const std::string &filterPath, bool baseline, bool partial);
    // The rows of an undamaged file; throws when the filter refuses it.
    std::vector<Values> exportRows(const fcw::Bytes &bytes) const;
    // Any thread: recovery and the session over its image, as the front ends open it.
    Outcome recover(const fcw::Bytes &bytes);

private:
    std::shared_ptr<const fcdb::FilterLibrary> filter_;
    bool baseline_, partial_;
};

} // namespace fcrecbench
