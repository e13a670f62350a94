// errors.h: the failures the Python package tells apart. fcdb's core throws one FileError for a
// file it cannot read, whatever the reason; Python callers want OSError for the file system and
// FormatError for the bytes, so the package throws these instead and the module maps each to its
// Python exception.
#pragma once

#include "core/error.h"

#include <string>

namespace fcpy {

// The file's content is not a database or is damaged (fcfilter.FormatError, a ValueError). The
// message is fcdb's own, "NAME: what is wrong".
class FormatFailure : public fcdb::FileError {
public:
    using fcdb::FileError::FileError;
};

// Opening, mapping or writing a file failed (OSError). errnum is 0 when not known.
class IoFailure : public fcdb::FileError {
public:
    IoFailure(int errnum, const std::string &path, const std::string &message)
        : fcdb::FileError(message), errnum_(errnum), path_(path) {}
    int errnum() const { return errnum_; }
    const std::string &path() const { return path_; }

private:
    int errnum_;
    std::string path_;
};

// The filter could not allocate its state for a file (MemoryError).
class AllocFailure : public fcdb::FileError {
public:
    using fcdb::FileError::FileError;
};

// An encoding name iconv does not know (LookupError, as Python's codecs raise).
class UnknownEncoding : public fcdb::UsageError {
public:
    using fcdb::UsageError::UsageError;
};

} // namespace fcpy
