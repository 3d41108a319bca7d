/*
 * Moves the enclosure's time forward along the steady clock and runs periodic tasks on the calling
 * thread. SIGINT and SIGTERM are blocked through blockStopSignals and taken synchronously by
 * sigtimedwait, which doubles as the 100 ms tick wait.
 */
#include "tick_loop.h"

#include <pthread.h>
#include <signal.h>

namespace emu {
namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void TickLoop::tick(Clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_);
    if (ms.count() > 0) {
        e_.advance(static_cast<std::uint64_t>(ms.count()));
        // For example, 250.7 ms elapsed advances the enclosure by 250 ms and carries the 0.7 ms
        // forward.
        last_ += ms;  // what is left of a millisecond counts next time
    }
    for (Task& t : tasks_) {
        if (now - t.last < t.period) continue;
        // last is set to now rather than last plus period, so a late run does not trigger catch-up
        // runs.
        t.last = now;
        t.run();
    }
}

void TickLoop::runUntilStopped() {
    const sigset_t set = stopSignals();
    for (;;) {
        const timespec wait{0, 100 * 1000 * 1000};
        // A timeout returns -1 and still ticks. The stop signals must be blocked; otherwise their
        // default action ends the process before this call takes them.
        const int sig = sigtimedwait(&set, nullptr, &wait);
        if (sig == SIGINT || sig == SIGTERM) return;
        tick(Clock::now());
    }
}

void blockStopSignals() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace emu
