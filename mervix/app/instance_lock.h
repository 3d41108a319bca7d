// The single-instance rule: a lock file held for the life of the process.
#pragma once

#include <string>

namespace mervix {

class InstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Unavailable };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting. Unavailable means the lock file could
    // not be opened; the caller then runs without the rule rather than not
    // at all.
    Result acquire();

    // $XDG_RUNTIME_DIR/DEDAZIDIVORADUZEVI.lock, or a per-user file in /tmp
    // when that folder is not set.
    static std::string path();

private:
    int fd_ = -1;
};

}  // namespace mervix
