// progress.h: convert's progress bar on standard error (files, records, rate, time left), redrawn
// five times a second by a thread of its own, and the lines printed above it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace fcdb {

class Progress {
public:
    // enabled: the bar is drawn (standard error is a terminal and not quiet); print() and the
    // counts serve either way.
    Progress(std::size_t files, uint64_t totalBytes, bool enabled);
    ~Progress() { stop(); }
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Stops drawing and clears the bar.
    void stop();

    // Prints a line of its own (a failure), keeping the bar below it.
    void print(const std::string &line);

    std::atomic<uint64_t> records{0};
    std::atomic<uint64_t> bytesDone{0}; // input bytes of finished files
    std::atomic<std::size_t> filesDone{0};

    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    void run();
    void clearLine();
    void draw();

    std::size_t files_;
    uint64_t totalBytes_;
    bool enabled_;
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool shown_ = false;
    std::thread thread_;
};

} // namespace fcdb
