// error.h: the two kinds of failure fcdb reports: a file that cannot be read or converted
// (exit 1) and a mistake on the command line (exit 2). Messages never start with "fcdb:";
// main adds that prefix when it prints them.
#pragma once

#include <stdexcept>
#include <string>

namespace fcdb {

// A file could not be opened, read, converted or written. The message names the file,
// e.g. "notes.txt: not a First Choice database".
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line asks for something impossible (unknown encoding, missing -o for sqlite...).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "path: what" with errno's text, for failed system calls.
std::string systemMessage(const std::string &path, int errnum);

} // namespace fcdb
