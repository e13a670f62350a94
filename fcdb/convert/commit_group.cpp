// commit_group.cpp: handing convert's finished outputs to the syncing threads in batches, and
// placing each under its name once its bytes are on the disk.
#include "convert/commit_group.h"

#include "core/error.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>

namespace fcdb {

namespace {

// How many outputs a group may hold open at once: a quarter of the descriptors the process may
// have, and never more than kMaxGroupFiles; and how many bytes not yet known to be on the disk.
constexpr std::size_t kMaxGroupFiles = 256;
constexpr uint64_t kMaxGroupBytes = 64ull << 20;
// A syncing thread with fewer than kSyncBatch outputs queued takes them after kMaxWait.
constexpr std::chrono::milliseconds kMaxWait{10};
constexpr std::size_t kSyncThreads = 16; // threads waiting for outputs' bytes at once
constexpr std::size_t kSyncBatch = CommitGroup::kBatch;
// What one adding thread holds back at most before handing it over (CommitGroup::add).
constexpr std::size_t kStageFiles = 16;
constexpr uint64_t kStageBytes = 1 << 20;
constexpr std::chrono::milliseconds kStageWait{5};

std::size_t groupFileLimit() {
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return kMaxGroupFiles;
    return std::clamp<std::size_t>(static_cast<std::size_t>(rl.rlim_cur / 4), 1, kMaxGroupFiles);
}

std::string folderOf(const std::string &path) {
    const std::filesystem::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

} // namespace

// The outputs one thread has committed to a group and not yet handed over.
struct CommitGroupStage {
    CommitGroup *group = nullptr;
    std::vector<PendingOutput> outputs;
    uint64_t bytes = 0;
    std::chrono::steady_clock::time_point lastHandOver{};

    void handOver() {
        if (!outputs.empty()) group->enqueue(outputs, bytes);
        outputs.clear();
        bytes = 0;
    }
    // The thread ends, or the group finishes on it: nothing may be thrown from here.
    void handOverAtEnd() noexcept {
        try {
            if (!outputs.empty()) group->enqueue(outputs, bytes);
        } catch (...) {
            for (auto &p : outputs) group->lose(p);
        }
        outputs.clear();
        bytes = 0;
    }
    void discard() {
        for (auto &p : outputs) p.discard();
        outputs.clear();
        bytes = 0;
    }
    ~CommitGroupStage() {
        if (group) handOverAtEnd();
    }
};

namespace {

// Each thread's stage, made on first use and deleted (handing its outputs over) when the thread
// ends, by a key of the thread library's: a thread_local object with a destructor is registered
// at its first use with an allocation whose failure the C library does not report but aborts on.
thread_local CommitGroupStage *stage = nullptr;
pthread_key_t stageKey;
const bool stageKeyMade =
    pthread_key_create(&stageKey, [](void *p) { delete static_cast<CommitGroupStage *>(p); }) == 0;

// This thread's stage. Throws std::bad_alloc.
CommitGroupStage &thisThreadsStage() {
    if (!stage) {
        auto made = std::make_unique<CommitGroupStage>();
        if (!stageKeyMade || pthread_setspecific(stageKey, made.get()) != 0) throw std::bad_alloc();
        stage = made.release();
    }
    return *stage;
}

void writeFixed(const char *text, std::size_t n) noexcept {
    [[maybe_unused]] const ssize_t written = ::write(2, text, n);
}

} // namespace

CommitGroup::CommitGroup(Failure onFailure, unsigned threads)
    : onFailure_(std::move(onFailure)), maxFiles_(groupFileLimit()),
      stageFiles_(std::clamp<std::size_t>(maxFiles_ / std::max(1u, threads), 1, kStageFiles)) {
    threads_.reserve(kSyncThreads); // starting a thread then allocates nothing more here
}

CommitGroup::~CommitGroup() {
    if (stage && stage->group == this) {
        stage->discard();
        stage->group = nullptr;
    }
    stop();
}

void CommitGroup::stop() {
    {
        // What is still queued is removed here, so that no syncing thread names it; in place,
        // since even an empty deque allocates (this runs in the destructor).
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto &p : queue_) p.discard();
        queue_.clear();
    }
    work_.notify_all();
    for (auto &t : threads_) t.join();
    threads_.clear();
}

void CommitGroup::report(int tag, const std::string &message) noexcept {
    try {
        onFailure_(tag, message);
    } catch (...) {
        static const char text[] = "fcdb: out of memory: a failed output could not be reported\n";
        writeFixed(text, sizeof text - 1);
    }
}

void CommitGroup::report(int tag, const std::string &display, const char *what) noexcept {
    try {
        report(tag, display + ": " + what);
    } catch (...) {
        static const char text[] = "fcdb: out of memory: a failed output could not be reported\n";
        writeFixed(text, sizeof text - 1);
    }
}

void CommitGroup::lose(PendingOutput &output) noexcept {
    output.discard();
    report(output.tag, output.display, "out of memory while the output was handed over to be named");
}

void CommitGroup::add(PendingOutput output) {
    CommitGroupStage *s = nullptr;
    try {
        s = &thisThreadsStage();
        if (s->group != this) {
            if (s->group) s->handOver();
            s->group = this;
        }
        s->outputs.push_back(std::move(output));
    } catch (...) {
        output.discard(); // the caller's export fails with the exception
        throw;
    }
    s->bytes += s->outputs.back().bytes;
    const auto now = std::chrono::steady_clock::now();
    if (s->outputs.size() >= stageFiles_ || s->bytes >= kStageBytes || now - s->lastHandOver >= kStageWait) {
        s->lastHandOver = now;
        s->handOver();
    }
}

void CommitGroup::enqueue(std::vector<PendingOutput> &outputs, uint64_t bytes) {
    std::unique_lock lock(mutex_);
    // Room for them: the descriptors and the unsynced bytes held are bounded, but what comes
    // when nothing is held is always taken. What is queued meanwhile is not left to wait for a
    // batch to fill.
    const auto roomFor = [&] {
        return held_ == 0 || (held_ + outputs.size() <= maxFiles_ && heldBytes_ + bytes <= kMaxGroupBytes);
    };
    while (!roomFor()) {
        if (threads_.empty() && !queue_.empty()) {
            placeQueued(lock);
            continue;
        }
        if (!queue_.empty()) {
            hurry_ = true;
            work_.notify_all();
        }
        room_.wait(lock);
    }
    // Each output counts as held once it is queued; one that finds no room in the queue (memory
    // ran out) is removed and reported, as a failure to name it would be.
    for (auto &p : outputs) {
        try {
            queue_.push_back(std::move(p));
        } catch (...) {
            lose(p);
            continue;
        }
        ++held_;
        heldBytes_ += queue_.back().bytes;
    }
    // The syncing threads are woken for a batch, not for every output (or they find the queue
    // on their own within kMaxWait).
    if (queue_.size() < kSyncBatch && !threads_.empty()) return;
    if (idle_ > 0) {
        lock.unlock();
        work_.notify_one();
    } else if (threads_.size() < kSyncThreads) {
        // Every syncing thread is waiting for a disk: one more lets this batch's wait overlap.
        // When none can be started, the threads there are go on; with none at all, this
        // thread names the outputs itself.
        try {
            threads_.emplace_back([this] { syncAndPlace(); });
        } catch (...) {
            if (threads_.empty()) placeQueued(lock);
        }
    }
}

std::size_t CommitGroup::takeBatch(Batch &batch) {
    const std::size_t take = std::min(queue_.size(), batch.size());
    for (std::size_t i = 0; i < take; ++i) {
        batch[i] = std::move(queue_.front());
        queue_.pop_front();
    }
    return take;
}

// Allocates nothing but the names' folders (a folder that cannot be noted is not synced by
// finish) and the failures' messages.
void CommitGroup::placeBatch(Batch &batch, std::size_t count, std::unique_lock<std::mutex> &lock) {
    lock.unlock();
    std::array<int, kBatch> errors{}, fds{};
    for (std::size_t i = 0; i < count; ++i) {
        fds[i] = batch[i].fd >= 0 ? batch[i].fd : ::open(batch[i].tempPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fds[i] < 0)
            errors[i] = errno;
        else
            ::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    // fdatasync waits for the bytes and for what the file system needs to find them.
    for (std::size_t i = 0; i < count; ++i) {
        if (fds[i] >= 0 && ::fdatasync(fds[i]) != 0) errors[i] = errno;
        if (fds[i] >= 0 && fds[i] != batch[i].fd) ::close(fds[i]);
    }
    std::map<std::string, std::vector<PlacedName>> folders;
    uint64_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        PendingOutput &p = batch[i];
        bytes += p.bytes;
        if (errors[i]) {
            p.discard();
            try {
                report(p.tag, systemMessage(p.display, errors[i]));
            } catch (...) {
                report(p.tag, p.display, "out of memory while making the output durable");
            }
            continue;
        }
        try {
            p.place();
        } catch (const FileError &err) {
            report(p.tag, err.what());
            continue;
        } catch (...) {
            p.discard();
            report(p.tag, p.display, "out of memory while naming the output");
            continue;
        }
        try {
            folders[folderOf(p.target)].push_back(PlacedName{p.tag, p.display});
        } catch (...) {
            report(p.tag, p.display,
                   "written, but its name may not survive a power loss: out of memory before its folder was synced");
        }
    }
    lock.lock();
    // Folders new to the group move over whole; the names in one it has already are added.
    folders_.merge(folders);
    for (auto &[folder, names] : folders) {
        try {
            auto &into = folders_[folder];
            into.insert(into.end(), names.begin(), names.end());
        } catch (...) {
            for (const auto &n : names)
                report(
                    n.tag, n.display,
                    "written, but its name may not survive a power loss: out of memory before its folder was synced");
        }
    }
    held_ -= count;
    heldBytes_ -= bytes;
    room_.notify_all();
}

void CommitGroup::placeQueued(std::unique_lock<std::mutex> &lock) {
    Batch batch;
    while (const std::size_t n = takeBatch(batch)) placeBatch(batch, n, lock);
}

void CommitGroup::syncAndPlace() {
    Batch batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        work_.wait_for(lock, kMaxWait, [&] { return stopping_ || hurry_ || queue_.size() >= kSyncBatch; });
        --idle_;
        if (queue_.empty()) {
            hurry_ = false;
            if (stopping_) return;
            continue;
        }
        // A few at once: their writes go to the disk together, and each wait then finds the
        // others' bytes written too.
        placeBatch(batch, takeBatch(batch), lock);
    }
}

void CommitGroup::finish() {
    if (stage && stage->group == this) {
        stage->handOverAtEnd();
        stage->group = nullptr;
    }
    {
        std::unique_lock lock(mutex_);
        hurry_ = true;
        work_.notify_all();
        while (held_ != 0) {
            if (threads_.empty() && !queue_.empty())
                placeQueued(lock);
            else
                room_.wait(lock);
        }
    }
    stop();
    // The names themselves, so that what was reported converted is still there after a power
    // loss. (Without this a name may be lost, but never point to an incomplete file.)
    // A folder that cannot be synced fails each output named in it: it is complete under its
    // name now, but may not be after a power loss. A file system that syncs no folders (EINVAL)
    // has nothing more to do for them.
    std::map<std::string, std::vector<PlacedName>> folders;
    {
        std::lock_guard lock(mutex_);
        folders.swap(folders_);
    }
    for (const auto &[folder, names] : folders) {
        int e = 0;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            e = errno;
        } else {
            if (::fsync(fd) != 0 && errno != EINVAL) e = errno;
            ::close(fd);
        }
        if (!e) continue;
        for (const auto &n : names) {
            try {
                report(n.tag, n.display + ": written, but its name may not survive a power loss: its folder " + folder +
                                  " could not be synced (" + std::strerror(e) + ")");
            } catch (...) {
                report(n.tag, n.display,
                       "written, but its name may not survive a power loss: its folder could not be synced");
            }
        }
    }
}

} // namespace fcdb
