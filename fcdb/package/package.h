// package.h: one database as a preservation package, a folder in the BagIt layout: the original
// and its data (UTF-8 CSV, SQLite when asked) with a codebook and the validation report, and a
// manifest of every file's SHA-256. The folder appears whole under its name or not at all.
#pragma once

#include "host/plugin.h"
#include "core/problem.h"
#include "encoding/option.h"

#include <memory>
#include <string>
#include <vector>

namespace fcdb {

struct PackageRequest {
    std::string source;   // the database
    std::string folder;   // the package goes into folder/NAME, NAME the source's name without extension
    bool sqlite = false;  // the data as SQLite too
    bool recover = false; // a file the filter refuses is recovered, as convert --recover does
    EncodingOption encoding;
    const char *version = ""; // fcdb's, for the validation report
};

struct PackageResult {
    std::string folder; // where the package is
    int records = 0;
    std::vector<Problem> warnings;
    std::string recoverySummary; // when recovered
};

// Writes the package. Throws FileError when the source cannot be read, its package folder is
// there already (a package is never replaced) or a file cannot be written; nothing of the
// package is then left.
PackageResult writePackage(const std::shared_ptr<const FilterLibrary> &filter, const PackageRequest &request);

} // namespace fcdb
