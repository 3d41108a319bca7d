// One discovery pass at a time on this machine. A pass hands out chip ids
// across all drives (every controller back to id 1, then one id each), so a
// second process's pass running through the middle of it would make one
// controller look like two. Each drive's conversation has its own lock too.
#pragma once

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
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace volkit
