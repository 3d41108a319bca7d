// The daemon's clock: the enclosure's time follows the steady clock in whole
// milliseconds, and periodic work (loop devices, saving the state) runs on
// the same thread between ticks.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "enclosure.h"

namespace emu {

class TickLoop {
public:
    using Clock = std::chrono::steady_clock;

    explicit TickLoop(Enclosure& e, Clock::time_point start = Clock::now())
        : e_(e), last_(start), start_(start) {}

    // Runs task whenever at least period has passed since it last ran.
    void every(Clock::duration period, std::function<void()> task) {
        tasks_.push_back({period, start_, std::move(task)});
    }
    // Moves the enclosure's time on to now and runs the tasks that are due.
    void tick(Clock::time_point now);
    // Ticks every 100 ms until SIGINT or SIGTERM arrives (see blockStopSignals).
    void runUntilStopped();

private:
    struct Task {
        Clock::duration period;
        Clock::time_point last;
        std::function<void()> run;
    };
    Enclosure& e_;
    Clock::time_point last_;  // how far the enclosure's time has followed
    const Clock::time_point start_;
    std::vector<Task> tasks_;
};

// Blocks SIGINT and SIGTERM in the calling thread and the threads it starts
// afterwards (FUSE's workers among them), so that runUntilStopped alone takes
// them. Call before any thread starts.
void blockStopSignals();

}  // namespace emu
