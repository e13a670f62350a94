// validation.h: how far a file is a sound database, as archives' validators grade a file: not
// this format, not well-formed (the structure cannot be read), well-formed (it reads, but an
// object is not whole or a count disagrees) or valid, and every problem found on the way, as
// the values the rest of fcdb words its warnings and refusals from.
#pragma once

#include "host/plugin.h"
#include "core/problem.h"

#include <memory>
#include <string>
#include <vector>

namespace fcdb {

enum class ValidationLevel : unsigned char { NotThisFormat, NotWellFormed, WellFormed, Valid };

struct ValidationMessage {
    Problem problem;
    // An error keeps the file from the next level; a warning is said and leaves the level as it is.
    bool error = false;
};

struct Validation {
    std::string file; // as messages name it
    std::size_t size = 0;
    ValidationLevel level = ValidationLevel::NotThisFormat;
    std::string variant; // "new" or "old"; empty when no header was read
    int records = -1;    // delivered, when read
    std::vector<ValidationMessage> messages;
    bool warned() const;
};

// Grades the file at path. Never throws for what the file holds; a file that cannot be read at
// all (missing, a folder) is a FileError.
Validation validateFile(const std::shared_ptr<const FilterLibrary> &filter, const std::string &path);

// "not-this-format", "not-well-formed", "well-formed", "valid".
const char *levelName(ValidationLevel level);

} // namespace fcdb
