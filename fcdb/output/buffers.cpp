// buffers.cpp: the growth of an output's buffer, in one huge page where that serves, and the
// per-thread spare buffers that convert's and Python's conversions reuse from file to file.
#include "output/buffers.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace fcdb {

namespace outputs {

namespace {

constexpr std::size_t kHugePage = 2 << 20;

// The buffer of the last output finished on this thread, kept for the next output made on it:
// convert's threads and a Python worker's conversion tasks write one file after another, and a
// fresh megabyte for each costs its page faults every time (in a process whose allocator maps
// every large block anew, as in a dask worker, the mapping too).
struct SpareBuffer {
    std::unique_ptr<char[], OutputBufferDeleter> data;
    std::size_t capacity = 0;
};
constexpr std::size_t kMaxSpare = 4 << 20;

// Each thread's spare, made on first use and deleted when the thread ends, by a key of the
// thread library's: a thread_local object with a destructor is registered at its first use with
// an allocation whose failure the C library does not report but aborts on.
thread_local SpareBuffer *spareBuffer = nullptr;
pthread_key_t spareKey;
const bool spareKeyMade = pthread_key_create(&spareKey, [](void *p) { delete static_cast<SpareBuffer *>(p); }) == 0;

// This thread's spare; null when none can be made.
SpareBuffer *threadSpare() noexcept {
    if (!spareBuffer && spareKeyMade) {
        auto *made = new (std::nothrow) SpareBuffer;
        if (made && pthread_setspecific(spareKey, made) != 0) {
            delete made;
            made = nullptr;
        }
        spareBuffer = made;
    }
    return spareBuffer;
}

} // namespace

void keepSpare(std::unique_ptr<char[], OutputBufferDeleter> &buffer, std::size_t capacity) noexcept {
    if (capacity > kMaxSpare) return;
    SpareBuffer *spare = threadSpare(); // none: the buffer is freed with the output
    if (spare && capacity > spare->capacity) {
        spare->data = std::move(buffer);
        spare->capacity = capacity;
    }
}

} // namespace outputs

using namespace outputs;

void OutputFile::makeRoom(std::size_t n) {
    // The buffer grows instead of being written out early, so that nothing reaches standard
    // output before kFlushSize bytes are there (an export that fails early writes nothing).
    // A small output (most of convert's) stays in the first 64 KiB; a larger one gets at once
    // all it holds before it is written out, instead of doubling its way there and copying at
    // each step (fresh memory costs a page fault per 4 KiB as well).
    constexpr std::size_t kInitial = 64 << 10;
    constexpr std::size_t kFull = kFlushSize + kInitial;
    std::size_t capacity = std::max(capacity_, kInitial);
    if (capacity - used_ < n) capacity = std::max(capacity, kFull);
    while (capacity - used_ < n) capacity *= 2;
    std::unique_ptr<char[], OutputBufferDeleter> bigger;
    if (spareBuffer && spareBuffer->capacity >= capacity) {
        bigger = std::move(spareBuffer->data);
        capacity = spareBuffer->capacity;
        spareBuffer->capacity = 0;
    }
    // A single export's full buffer is a region of its own that the kernel may back with one
    // huge page: touching a fresh megabyte page by page costs a page fault per 4 KiB, several
    // times what the one fault and the clearing of a huge page cost. Convert's outputs (in a
    // group) stay on the heap: unmapping a region stops every thread to flush its address table.
    if (!bigger && !group_ && capacity >= kFull && capacity <= kHugePage) {
        // Twice the size, to find an aligned huge page in it; the rest is given back at once.
        void *raw = ::mmap(nullptr, 2 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw != MAP_FAILED) {
            const auto at = reinterpret_cast<uintptr_t>(raw);
            const uintptr_t aligned = (at + kHugePage - 1) & ~static_cast<uintptr_t>(kHugePage - 1);
            if (aligned > at) ::munmap(raw, aligned - at);
            if (aligned + kHugePage < at + 2 * kHugePage)
                ::munmap(reinterpret_cast<void *>(aligned + kHugePage), at + kHugePage - aligned);
            ::madvise(reinterpret_cast<void *>(aligned), kHugePage, MADV_HUGEPAGE);
            bigger = std::unique_ptr<char[], OutputBufferDeleter>(reinterpret_cast<char *>(aligned),
                                                                  OutputBufferDeleter{kHugePage});
            capacity = kHugePage;
        }
    }
    if (!bigger) bigger = std::unique_ptr<char[], OutputBufferDeleter>(new char[capacity]);
    if (used_) std::memcpy(bigger.get(), buffer_.get(), used_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
}

void OutputBufferDeleter::operator()(char *p) const {
    if (mapped)
        ::munmap(p, mapped);
    else
        delete[] p;
}

} // namespace fcdb
