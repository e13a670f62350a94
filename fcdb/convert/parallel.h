// parallel.h: the one way convert's parts spread a loop over threads (the calling one among
// them), for looking at many files at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace fcdb {

// Runs fn(i) for every i below n on up to `threads` threads (the calling one among them; as many
// more as can be started).
template <typename Fn>
void forEachParallel(std::size_t n, unsigned threads, Fn fn) {
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < n;) fn(i);
    };
    std::vector<std::thread> pool;
    // Threads that cannot be started (a process limit, memory) leave the work to those that were.
    try {
        pool.reserve(threads);
        for (unsigned t = 1; t < std::min<std::size_t>(threads, n); ++t) pool.emplace_back(run);
    } catch (const std::exception &) {}
    run();
    for (auto &t : pool) t.join();
}

} // namespace fcdb
