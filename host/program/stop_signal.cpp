/*
 * Turns a stop signal into a number that loops can poll. The handler stores it and makes the
 * descriptors held in a small slot table non-blocking. Nothing here resets the number, so
 * EndByStopSignal can still read it after the clean-up.
 */
#include "host/program/stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Read by other threads too (a video's writer), hence an atomic; a lock-free one may
// be set in a handler.
std::atomic<int> stopSignal = 0;
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kMaxWaits = 4;
// -1 marks a free slot, since 0 is a valid descriptor.
volatile std::sig_atomic_t waits[kMaxWaits] = {-1, -1, -1, -1};

// fcntl is async-signal-safe.
extern "C" void OnStopSignal(int signal) {
    // A later signal replaces the earlier one: SIGINT, then SIGTERM, leaves SIGTERM.
    stopSignal = signal;
    for (int i = 0; i < kMaxWaits; ++i)
        if (waits[i] >= 0) fcntl(waits[i], F_SETFL, fcntl(waits[i], F_GETFL) | O_NONBLOCK);
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

void StopSignalSet(sigset_t* signals) {
    sigemptyset(signals);
    for (int signal : kStopSignals) sigaddset(signals, signal);
}

bool StopRequested() { return stopSignal != 0; }

int StopSignal() { return stopSignal; }

void StopEndsWaitsOn(int fd) {
    for (int i = 0; i < kMaxWaits; ++i)
        if (waits[i] < 0) {
            waits[i] = fd;
            return;
        }
}

// Until its slot is freed, the handler would change whatever file has since taken this number.
void StopForgets(int fd) {
    for (int i = 0; i < kMaxWaits; ++i)
        if (waits[i] == fd) waits[i] = -1;
}

void EndByStopSignal() {
    const int signal = stopSignal;
    if (!signal) return;
    std::signal(signal, SIG_DFL);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, signal);
    std::raise(signal);
    // If the signal was blocked, raise only left it pending; unblocking delivers it here.
    pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);
    _exit(128 + signal);  // not reached: the signal's default action ends the process
}
