// buffers.h: where an output's bytes wait before they are written out: a huge page for a single
// export's full buffer, and each thread's spare, the buffer of its last output kept for its
// next. For output/'s own files.
#pragma once

#include "output/output.h"

#include <cstddef>
#include <memory>

namespace fcdb::outputs {

// Keeps buffer (of capacity bytes) as this thread's spare when it is larger than the spare held
// and not too large to keep; otherwise leaves it to be freed with its output.
void keepSpare(std::unique_ptr<char[], OutputBufferDeleter> &buffer, std::size_t capacity) noexcept;

} // namespace fcdb::outputs
