// interrupt.cpp: the SIGINT handler convert installs while it runs.
#include "convert/interrupt.h"

#include <csignal>

namespace fcdb {

namespace {

volatile std::sig_atomic_t interrupted = 0;
// One guard at a time: a second would save onInterrupt here as the handler to put back.
struct sigaction beforeConvert {};

extern "C" void onInterrupt(int) {
    interrupted = 1;
    ::sigaction(SIGINT, &beforeConvert, nullptr);
}

} // namespace

bool interruptRequested() { return interrupted != 0; }

InterruptGuard::InterruptGuard() {
    // Zeroed flags leave out SA_RESTART, so a blocking read that SIGINT breaks into can fail with
    // EINTR.
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &beforeConvert);
}

InterruptGuard::~InterruptGuard() { ::sigaction(SIGINT, &beforeConvert, nullptr); }

} // namespace fcdb
