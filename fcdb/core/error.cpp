// error.cpp: the message of a FileError, composed from its parts, and the system's words.
#include "core/error.h"

#include <cstring>

namespace fcdb {

namespace {

std::string composed(const std::string &path, const std::string &detail) {
    return path.empty() ? detail : path + ": " + detail;
}

} // namespace

FileError::FileError(FileSide side, FileFault fault, const std::string &path, const std::string &detail, int errnum)
    : std::runtime_error(composed(path, detail)), side_(side), fault_(fault), path_(path), errnum_(errnum) {}

FileError FileError::system(FileSide side, const std::string &path, int errnum) {
    return FileError(side, FileFault::Io, path, std::strerror(errnum), errnum);
}

std::string systemMessage(const std::string &path, int errnum) { return path + ": " + std::strerror(errnum); }

} // namespace fcdb
