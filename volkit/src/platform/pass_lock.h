// One discovery pass at a time on this machine. A pass hands out chip ids
// across all drives (every controller back to id 1, then one id each), so a
// second process's pass running through the middle of it would make one
// controller look like two. Each drive's conversation has its own lock too.
#pragma once

#include <cstdint>

namespace volkit {

class PassLock {
public:
    // Waits a bounded time (about 30 s) for another process's pass to end.
    PassLock();
    ~PassLock();
    PassLock(const PassLock&) = delete;
    PassLock& operator=(const PassLock&) = delete;
    // False when the lock could not be had: the pass goes on without it
    // (the sectors stay safe, as each drive is locked on its own).
    bool held() const { return hold_ != kNone; }

private:
    static constexpr std::intptr_t kNone = -1;
    // The platform's hold on the lock: the lock file's descriptor on Linux,
    // the mutex handle on Windows (owned by the thread that took it).
    std::intptr_t hold_ = kNone;
};

}  // namespace volkit
