// refusal.h: the account of a file the filter refused, in words, from fcdb's own reading of
// the file: what the header and the block structure hold that the filter would not accept.
#pragma once

#include "core/error.h"
#include "inspect/header.h"
#include "core/open_failure.h"
#include "core/problem.h"

#include <span>
#include <string>

namespace fcdb {

// Why the file could not be opened: what is wrong with it, and the problem whose words follow
// "NAME: " in the refusal (problem()).
struct OpenRefusal {
    FileFault fault;
    Problem problem;
};
OpenRefusal describeOpenFailure(std::span<const unsigned char> file, OpenFailure failure);

} // namespace fcdb
