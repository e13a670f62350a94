// huge_page_allocator.h: an allocator for the buffers of megabytes a typed export fills once
// (every record's texts, held while the columns' types are inferred). Fresh memory costs a page
// fault for each 4 KiB touched, which for a few MiB is as much as the inference itself; blocks of
// a MiB or more are asked for on huge pages (2 MiB a fault) where the system gives them, and are
// ordinary memory where it does not.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace fcdb {

template <typename T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    static constexpr std::size_t kFrom = std::size_t{1} << 20; // smaller blocks: the usual allocator

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U> &) {}

    T *allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kFrom) return std::allocator<T>().allocate(n);
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void *p = std::aligned_alloc(kHugePage, rounded);
        if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it the memory is the same, in small pages
#endif
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t n) {
        if (n * sizeof(T) < kFrom)
            std::allocator<T>().deallocate(p, n);
        else
            std::free(p);
    }
    template <typename U>
    bool operator==(const HugePageAllocator<U> &) const {
        return true;
    }
};

} // namespace fcdb
