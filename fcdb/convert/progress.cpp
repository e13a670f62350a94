// progress.cpp: drawing convert's progress bar.
#include "convert/progress.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace fcdb {

namespace {

// Writes "M:SS", or "H:MM:SS" from an hour up. draw passes -1 when it has no estimate yet, which
// comes out as dashes, as does anything above 359999 s (99:59:59). Rounding comes before the
// choice of form, so 3599.6 becomes 3600 and reads "1:00:00", not "60:00".
std::string clock(double seconds) {
    if (seconds < 0 || seconds > 359999) return "--:--";
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

} // namespace

// A total of 0 is stored as 1, since draw divides by it.
Progress::Progress(std::size_t files, uint64_t totalBytes, bool enabled)
    : files_(files), totalBytes_(totalBytes ? totalBytes : 1), enabled_(enabled),
      start_(std::chrono::steady_clock::now()) {
    // A bar that cannot get its thread (a process limit, memory) is not drawn; convert goes on.
    if (enabled_) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::exception &) {
            enabled_ = false;
        }
    }
}

void Progress::stop() {
    // Not joinable means the thread never started or was already joined, so the destructor may
    // call this after an explicit stop.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The lock is released before the join: run needs the mutex to wake, see stopping_ and return.
    wake_.notify_all();
    thread_.join();
    std::lock_guard lock(mutex_);
    clearLine();
}

void Progress::print(const std::string &line) {
    std::lock_guard lock(mutex_);
    // The bar is only erased here; run draws it again within about 200 ms.
    clearLine();
    std::cerr << line << std::endl;
}

void Progress::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        draw();
        // The wait gives up the mutex, which is when print and stop get their turn at the
        // terminal.
        wake_.wait_for(lock, std::chrono::milliseconds(200));
    }
}

void Progress::clearLine() {
    if (shown_) std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
}

void Progress::draw() {
    const double t = elapsed();
    const double fraction = std::min(1.0, static_cast<double>(bytesDone.load()) / static_cast<double>(totalBytes_));
    const int width = 24, filled = static_cast<int>(fraction * width);
    const double rate = t > 0 ? static_cast<double>(records.load()) / t : 0;
    // Assumes the pace so far holds: a quarter of the bytes after 10 s gives 10 / 0.25 - 10 = 30
    // s. Near zero the quotient would be wild, so -1 stands for unknown.
    const double left = fraction > 0.001 ? t / fraction - t : -1;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar += std::string(static_cast<std::size_t>(width - filled), '-');
    std::cerr << "\r\033[K[" << bar << "] " << filesDone.load() << "/" << files_ << " files, " << records.load()
              << " records, " << static_cast<uint64_t>(rate) << " rec/s, " << clock(left) << " left" << std::flush;
    shown_ = true;
}

} // namespace fcdb
