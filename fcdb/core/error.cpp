// error.cpp: message helpers for the error types.
#include "core/error.h"

#include <cstring>

namespace fcdb {

std::string systemMessage(const std::string &path, int errnum) { return path + ": " + std::strerror(errnum); }

} // namespace fcdb
