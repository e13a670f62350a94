// commit_group.cpp: handing convert's finished outputs to the syncing threads in batches, and
// placing each under its name once its bytes are on the disk.
#include "convert/commit_group.h"

#include "core/error.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>

namespace fcdb {

namespace {

// How many outputs a group may hold open at once: a quarter of the descriptors the process may
// have, and never more than kMaxGroupFiles; and how many bytes not yet known to be on the disk.
constexpr std::size_t kMaxGroupFiles = 256;
constexpr uint64_t kMaxGroupBytes = 64ull << 20;
// A syncing thread with fewer than kSyncBatch outputs queued takes them after kMaxWait.
constexpr std::chrono::milliseconds kMaxWait{10};
constexpr std::size_t kSyncThreads = 16; // threads waiting for outputs' bytes at once
// Outputs a syncing thread takes at once: their writes go to the disk together.
constexpr std::size_t kSyncBatch = 16;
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
    void discard() {
        for (auto &p : outputs) p.discard();
        outputs.clear();
        bytes = 0;
    }
    ~CommitGroupStage() { handOver(); } // the thread ends
};

namespace {
thread_local CommitGroupStage stage;
} // namespace

CommitGroup::CommitGroup(Failure onFailure, unsigned threads)
    : onFailure_(std::move(onFailure)), maxFiles_(groupFileLimit()),
      stageFiles_(std::clamp<std::size_t>(maxFiles_ / std::max(1u, threads), 1, kStageFiles)) {}

CommitGroup::~CommitGroup() {
    if (stage.group == this) {
        stage.discard();
        stage.group = nullptr;
    }
    stop();
}

void CommitGroup::stop() {
    std::deque<PendingOutput> left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        left.swap(queue_);
    }
    work_.notify_all();
    for (auto &t : threads_) t.join();
    threads_.clear();
    for (auto &p : left) p.discard();
}

void CommitGroup::add(PendingOutput output) {
    CommitGroupStage &s = stage;
    if (s.group != this) {
        if (s.group) s.handOver();
        s.group = this;
    }
    s.bytes += output.bytes;
    s.outputs.push_back(std::move(output));
    const auto now = std::chrono::steady_clock::now();
    if (s.outputs.size() >= stageFiles_ || s.bytes >= kStageBytes || now - s.lastHandOver >= kStageWait) {
        s.lastHandOver = now;
        s.handOver();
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
        if (!queue_.empty()) {
            hurry_ = true;
            work_.notify_all();
        }
        room_.wait(lock);
    }
    held_ += outputs.size();
    heldBytes_ += bytes;
    for (auto &p : outputs) queue_.push_back(std::move(p));
    // The syncing threads are woken for a batch, not for every output (or they find the queue
    // on their own within kMaxWait).
    if (queue_.size() < kSyncBatch && !threads_.empty()) return;
    if (idle_ > 0) {
        lock.unlock();
        work_.notify_one();
    } else if (threads_.size() < kSyncThreads) {
        // Every syncing thread is waiting for a disk: one more lets this batch's wait overlap.
        threads_.emplace_back([this] { syncAndPlace(); });
    }
}

void CommitGroup::syncAndPlace() {
    std::vector<PendingOutput> batch;
    std::vector<int> errors;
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
        const std::size_t take = std::min(queue_.size(), kSyncBatch);
        batch.clear();
        for (std::size_t i = 0; i < take; ++i) {
            batch.push_back(std::move(queue_.front()));
            queue_.pop_front();
        }
        lock.unlock();
        errors.assign(batch.size(), 0);
        std::vector<int> fds(batch.size(), -1);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            fds[i] = batch[i].fd >= 0 ? batch[i].fd : ::open(batch[i].tempPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fds[i] < 0)
                errors[i] = errno;
            else
                ::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        // fdatasync waits for the bytes and for what the file system needs to find them.
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (fds[i] >= 0 && ::fdatasync(fds[i]) != 0) errors[i] = errno;
            if (fds[i] >= 0 && fds[i] != batch[i].fd) ::close(fds[i]);
        }
        std::set<std::string> folders;
        uint64_t bytes = 0;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            PendingOutput &p = batch[i];
            bytes += p.bytes;
            if (errors[i]) {
                p.discard();
                onFailure_(p.tag, systemMessage(p.display, errors[i]));
                continue;
            }
            try {
                p.place();
                folders.insert(folderOf(p.target));
            } catch (const FileError &err) {
                onFailure_(p.tag, err.what());
            }
        }
        lock.lock();
        folders_.merge(folders);
        held_ -= batch.size();
        heldBytes_ -= bytes;
        room_.notify_all();
    }
}

void CommitGroup::finish() {
    if (stage.group == this) {
        stage.handOver();
        stage.group = nullptr;
    }
    {
        std::unique_lock lock(mutex_);
        hurry_ = true;
        work_.notify_all();
        room_.wait(lock, [&] { return held_ == 0; });
    }
    stop();
    // The names themselves, so that what was reported converted is still there after a power
    // loss. (Without this a name may be lost, but never point to an incomplete file.)
    std::set<std::string> folders;
    {
        std::lock_guard lock(mutex_);
        folders.swap(folders_);
    }
    for (const auto &folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

} // namespace fcdb
