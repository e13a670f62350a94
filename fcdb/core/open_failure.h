// open_failure.h: why the filter would not open a file, as the session that drove it learns it.
// What is wrong with the file, in words, is fcdb's checks' to say (inspect/refusal.h).
#pragma once

#include "fcfilter.h"

namespace fcdb {

// What the filter's VwStreamOpen answered, or that fcdb cut off a filter call that would not end.
enum class OpenFailure {
    NotDatabase, // FC_OPEN_NOT_DATABASE (and any other result but FC_OPEN_OK and FC_OPEN_EMPTY)
    Empty,       // FC_OPEN_EMPTY
    Runaway,     // the open or the section made more host calls than the file allows
};

// The failure a VwStreamOpen result other than FC_OPEN_OK stands for.
inline OpenFailure openFailureOf(int openResult) {
    return openResult == FC_OPEN_EMPTY ? OpenFailure::Empty : OpenFailure::NotDatabase;
}

} // namespace fcdb
