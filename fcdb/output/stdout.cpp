// stdout.cpp: unbuffered writes to standard output that keep errno's account of a failure,
// which a std::ostream loses.
#include "output/stdout.h"

#include "core/error.h"

#include <unistd.h>

#include <cerrno>

namespace fcdb {

void writeStdout(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError::system(FileSide::Output, "<stdout>", errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace fcdb
