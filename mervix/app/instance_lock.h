// The single-instance rule: a lock file held for the life of the process, and
// beside it the local socket through which a second start asks the running
// instance to show its window.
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
    // not be opened (no safe folder); the caller then runs without the rule
    // rather than not at all.
    Result acquire();

    // The user's folder for the lock, found the same way whatever the
    // environment holds: /run/user/<uid> when it exists and belongs to the
    // user with no access for others, else /tmp/mervix-<uid>, created 0700.
    // Empty when neither is safe (a /tmp folder of that name that another
    // user owns, a link, or one open to others is refused, never used).
    static std::string folder();
    // folder()/DEDAZIDIVORADUZEVI.lock and folder()/DEDAZIDIVORADUZEVI.sock;
    // empty when folder() is.
    static std::string path();
    static std::string socketPath();

private:
    int fd_ = -1;
};

}  // namespace mervix
