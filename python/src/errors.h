// errors.h: the failures the Python package tells apart. fcdb's core throws one FileError for a
// file it cannot read or write, with its side, its fault and errno; Python callers want OSError
// for the file system and FormatError for the bytes, so the package throws these instead (each
// the core's error as it is, message and parts) and the module maps each to its Python exception.
#pragma once

#include "core/error.h"

#include <string>

namespace fcpy {

// The file's content is not a database or is damaged (fcfilter.FormatError, a ValueError). The
// message is fcdb's own, "NAME: what is wrong".
class FormatFailure : public fcdb::FileError {
public:
    explicit FormatFailure(const fcdb::FileError &e) : fcdb::FileError(e) {}
};

// Opening, mapping or writing a file failed (OSError): with errno and the file's path when the
// core's error is a failed system call in the system's words, else with the message alone.
class IoFailure : public fcdb::FileError {
public:
    explicit IoFailure(const fcdb::FileError &e) : fcdb::FileError(e) {}
};

// The filter could not allocate its state for a file (MemoryError).
class AllocFailure : public fcdb::FileError {
public:
    explicit AllocFailure(const fcdb::FileError &e) : fcdb::FileError(e) {}
};

// An encoding name iconv does not know (LookupError, as Python's codecs raise).
class UnknownEncoding : public fcdb::UsageError {
public:
    using fcdb::UsageError::UsageError;
};

} // namespace fcpy
