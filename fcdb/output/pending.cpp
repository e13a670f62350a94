// pending.cpp: the registry of pending temporary files, the signal handler that removes them and
// ends the process, and the steps during which a signal waits.
#include "output/pending.h"

#include "output/output.h"
#include "output/placing.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

namespace fcdb {

namespace outputs {

namespace {

// Temporary files in progress, for the signal handler. Fixed storage: the handler may only
// read memory and call unlink. Initialised at compile time (zero pages the process touches only
// when it registers a file): a start-up loop setting each state would touch all 256 pages.
constexpr int kSlots = 256;
constexpr std::size_t kPathMax = 4096;
struct PendingSlot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 active
    char path[kPathMax];
};
constinit PendingSlot pending[kSlots]{};

} // namespace

int registerPending(const std::string &path) {
    if (path.size() >= kPathMax) return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = 0;
        if (pending[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
            pending[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1; // more outputs at once than slots: still removed on failure, not on a signal
}

void unregisterPending(int slot) {
    if (slot >= 0) pending[slot].state.store(0, std::memory_order_release);
}

} // namespace outputs

using namespace outputs;

namespace {

// Steps under way that a signal must not cut short (SignalsDeferred), or kDying once a signal
// ends the process; and the signal that came. The process ends only when no such step is under
// way, and none starts once it is ending: a thread that would start one waits for the end.
constexpr int kDying = INT_MIN;
std::atomic<int> deferring{0};
std::atomic<int> endingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs atomics without locks");

// Ends the process by endingSignal, once no step is under way; otherwise the last step to end
// calls this again. Safe in a signal handler.
void endWhenNoStep() {
    int none = 0;
    if (!deferring.compare_exchange_strong(none, kDying)) return;
    const int sig = endingSignal.load();
    for (auto &slot : pending)
        if (slot.state.load(std::memory_order_acquire) == 2) ::unlink(slot.path);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

extern "C" void removePendingAndDie(int sig) {
    int none = 0;
    endingSignal.compare_exchange_strong(none, sig);
    endWhenNoStep();
}

} // namespace

void installOutputCleanup() {
    fileModeMask();
    // Past the file size limit (ulimit -f) a write then fails with EFBIG, reported like any
    // failed write, instead of the signal ending the process with its temporary file left.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) {
        struct sigaction sa {};
        sa.sa_handler = removePendingAndDie;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // the handler puts the default back itself, unless it defers the signal
        sigaction(sig, &sa, nullptr);
    }
}

SignalsDeferred::SignalsDeferred() {
    int steps = deferring.load();
    do {
        while (steps < 0) ::pause(); // the process is ending: it is not to start anything more
    } while (!deferring.compare_exchange_weak(steps, steps + 1));
}

SignalsDeferred::~SignalsDeferred() {
    if (deferring.fetch_sub(1) == 1 && endingSignal.load() != 0) endWhenNoStep();
}

} // namespace fcdb
