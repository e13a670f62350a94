// discovery.h: what convert is asked to convert: the files named, the databases found in the
// folders named (and below them with recursion), and what was passed over there, and why.
#pragma once

#include "input/input.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fcdb {

// One input: a file named on the command line or a database found in a folder, with what a
// look at it found (its identity when it is a regular file, and its size).
struct Input {
    std::string path;
    std::optional<FileId> id;
    uint64_t size = 0;
};

// An entry of a folder that is not converted, and why ("not a database", "a link to nothing"...).
struct PassedOver {
    std::string path, why;
};

// Files named on the command line are taken as they are (and fail if they are not databases);
// a folder contributes the files in it whose header carries the database signature, and with
// recursive those of the folders below it too. Everything else found in a folder is passed over.
// The same file named twice (or named and also found in a named folder) is converted once:
// files are told apart by device and inode, so another spelling of a path is the same file.
// The folders are listed first, then every file is looked at once, on `threads` threads.
// Throws FileError when a folder named cannot be read.
std::vector<Input> expandInputs(const std::vector<std::string> &args, bool recursive, unsigned threads,
                                std::vector<PassedOver> &passedOver);

// What folder / name is, as std::filesystem joins them, without the name: prefix + name joins
// many names to one folder without parsing its path each time.
std::string joinPrefix(const std::filesystem::path &folder);

} // namespace fcdb
