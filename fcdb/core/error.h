// error.h: the two kinds of failure fcdb reports: a file that cannot be read or converted
// (exit 1) and a mistake on the command line (exit 2). Messages never start with "fcdb:";
// main adds that prefix when it prints them.
#pragma once

#include <stdexcept>
#include <string>

namespace fcdb {

// Which file a FileError is about: the database read, the output written, or another one (the
// filter library, the terminal, a folder of inputs).
enum class FileSide { Input, Output, Other };

// What went wrong with it.
enum class FileFault {
    NotDatabase, // the bytes are not a database
    Empty,       // an empty file
    Truncated,   // a database cut short
    Damaged,     // a database whose structure or records cannot be read
    Io,          // a system call failed; errnum says why, in the system's words
    SizeLimit,   // the process's file size limit was reached (EFBIG)
    NotAFile,    // a folder where a file is needed
    Allocation,  // memory could not be had
    Refused,     // fcdb will not do it: the input as output, a warning under --strict, a table that is there
    Library,     // the filter library cannot be found or loaded, or is not ours
    Other,
};

// A file could not be opened, read, converted or written. The message is composed once, from
// the parts: "PATH: DETAIL" (DETAIL alone when there is no path), e.g. "notes.txt: not a First
// Choice database". Callers that need to know more ask side(), fault(), path() and errnum().
class FileError : public std::runtime_error {
public:
    FileError(FileSide side, FileFault fault, const std::string &path, const std::string &detail, int errnum = 0);

    // A failed system call: "PATH: " and errnum's words (strerror), fault Io.
    static FileError system(FileSide side, const std::string &path, int errnum);

    FileSide side() const { return side_; }
    FileFault fault() const { return fault_; }
    const std::string &path() const { return path_; } // as the message names it; may be empty
    int errnum() const { return errnum_; }            // 0 when no system call is behind it

private:
    FileSide side_;
    FileFault fault_;
    std::string path_;
    int errnum_;
};

// The command line asks for something impossible (unknown encoding, missing -o for sqlite...).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "path: what" with errno's text, for failed system calls.
std::string systemMessage(const std::string &path, int errnum);

} // namespace fcdb
