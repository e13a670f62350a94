// refusal.h: the account of a file the filter refused, in words, from fcdb's own reading of
// the file: what the header and the block structure hold that the filter would not accept.
#pragma once

#include "core/error.h"
#include "core/header.h"

#include <span>
#include <string>

namespace fcdb {

// Why a file could not be opened: what the filter's VwStreamOpen answered, or that fcdb cut off
// a filter call that would not end.
enum class OpenFailure {
    NotDatabase, // FC_OPEN_NOT_DATABASE (and any other result but FC_OPEN_OK and FC_OPEN_EMPTY)
    Empty,       // FC_OPEN_EMPTY
    Runaway,     // the open or the section made more host calls than the file allows
};

// The failure a VwStreamOpen result other than FC_OPEN_OK stands for.
OpenFailure openFailureOf(int openResult);

// Why the file could not be opened: what is wrong with it, and in words for "NAME: <reason>".
struct OpenRefusal {
    FileFault fault;
    std::string reason;
};
OpenRefusal describeOpenFailure(std::span<const unsigned char> file, OpenFailure failure);

} // namespace fcdb
