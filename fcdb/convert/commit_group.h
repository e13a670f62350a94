// commit_group.h: convert's outputs, made durable and named by a few threads of their own.
#pragma once

#include "output/output.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fcdb {

// Convert's outputs, made durable and named behind the workers' backs: each output is handed over
// when it is committed (add); a few threads of the group's own send its bytes to the disk, wait
// until they are there (fdatasync) and only then give it its name. So an output that is visible
// under its name is complete after a crash or a power loss, the workers never wait for a disk,
// and the waits of many outputs overlap. At most 256 outputs or 64 MiB are held at once (fewer
// outputs when the process may hold few descriptors); add() waits for room beyond that.
//
// Each thread hands its outputs over a few at a time, so that the workers do not queue for the
// group's lock: up to 16 outputs or 1 MiB, and at once when its last hand-over was 5 ms ago or
// more. Every thread that adds must end before the group is destroyed (what it still holds is
// handed over when it ends), or be the thread that calls finish().
//
// Under faults: when no syncing thread can be started (a process limit, memory), the threads
// there are go on, and with none the adding thread names the outputs itself; an output that
// cannot be handed over or named for want of memory is removed and reported as failed.
class CommitGroup final : public OutputGroup {
public:
    // Called, from any thread, for each output that could not be made durable or named.
    using Failure = std::function<void(int tag, const std::string &message)>;
    // threads: how many threads add outputs (what each may hold back is shared out).
    explicit CommitGroup(Failure onFailure, unsigned threads = 1);
    ~CommitGroup(); // discards what was never placed
    CommitGroup(const CommitGroup &) = delete;
    CommitGroup &operator=(const CommitGroup &) = delete;

    // Thread-safe. Hands a complete output over; may wait while the group holds its most.
    void add(PendingOutput output) override;
    // Waits until everything added is placed, then syncs the folders that received names (an
    // output whose folder cannot be synced is reported as failed, its file left in place).
    // Call after the last add, once the other adding threads have ended.
    void finish();

    // Outputs a syncing thread takes at once: their writes go to the disk together.
    static constexpr std::size_t kBatch = 16;

private:
    friend struct CommitGroupStage;
    using Batch = std::array<PendingOutput, kBatch>;
    void enqueue(std::vector<PendingOutput> &outputs, uint64_t bytes);
    void syncAndPlace();                 // a syncing thread's loop
    std::size_t takeBatch(Batch &batch); // with the lock held
    // Makes count outputs of batch durable and names them, without the lock; then counts them placed.
    void placeBatch(Batch &batch, std::size_t count, std::unique_lock<std::mutex> &lock);
    void placeQueued(std::unique_lock<std::mutex> &lock); // names what is queued, on this thread
    void stop();
    // Failures go to onFailure_; when even the message cannot be made, a fixed one is printed.
    void report(int tag, const std::string &message) noexcept;
    void report(int tag, const std::string &display, const char *what) noexcept;
    void lose(PendingOutput &output) noexcept; // removed and reported: memory ran out

    Failure onFailure_;
    std::size_t maxFiles_;
    std::size_t stageFiles_; // outputs one thread holds back before handing them over
    std::mutex mutex_;
    std::condition_variable work_;    // to the syncing threads: outputs are queued, or stop
    std::condition_variable room_;    // to add() and finish(): outputs were placed
    std::deque<PendingOutput> queue_; // handed over, not yet taken by a syncing thread
    std::size_t held_ = 0;            // handed over and not yet placed (queued or being synced)
    uint64_t heldBytes_ = 0;
    std::size_t idle_ = 0; // syncing threads waiting for work
    bool stopping_ = false;
    bool hurry_ = false; // take what is queued without waiting for a batch (finish, add waiting)
    std::vector<std::thread> threads_;
    // An output named in a folder, to be reported when the folder cannot be synced.
    struct PlacedName {
        int tag;
        std::string display;
    };
    // The folders of the placed outputs, synced by finish(), and what was named in each.
    std::map<std::string, std::vector<PlacedName>> folders_;
};

} // namespace fcdb
