// stdout.h: writing straight to standard output with the cause of a failure named
// ("<stdout>: No space left on device"), for the commands that print rather than export.
#pragma once

#include <string_view>

namespace fcdb {

// Writes all of text to file descriptor 1; throws FileError naming the cause when that fails.
void writeStdout(std::string_view text);

} // namespace fcdb
