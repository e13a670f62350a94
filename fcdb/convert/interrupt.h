// interrupt.h: Ctrl-C while convert runs. The first SIGINT only asks convert to stop: the files
// being written are given up, no new one is started, and the summary of what was finished is
// still printed. A second Ctrl-C ends fcdb at once.
#pragma once

namespace fcdb {

// Whether SIGINT came while an InterruptGuard was in place (it stays set afterwards).
bool interruptRequested();

// While it lives, SIGINT sets interruptRequested() instead of ending the process; the handler
// then puts back the one that was there before, for the second Ctrl-C.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;
};

} // namespace fcdb
