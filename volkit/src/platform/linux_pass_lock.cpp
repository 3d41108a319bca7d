#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/drive.h"
#include "platform/linux_drive.h"
#include "platform/pass_lock.h"
#include "platform/state_folder.h"

namespace volkit {
namespace {

constexpr std::uint32_t kWaitMs = 30000;
constexpr std::uint32_t kRetryMs = 5;

// Where every user of the library on this machine finds the same files: the
// system's lock folder, else the state folder.
int openLockFile(const char* name) {
    const mode_t mode = 0644;  // flock works on a read-only descriptor
    int fd = ::open((std::string("/run/lock/volkit-") + name).c_str(),
                    O_RDONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    const std::string state = stateFolder();
    if (state.empty()) return -1;
    return ::open((state + "/" + name).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, mode);
}

// Waiters hold the waiting file shared while they wait. A process that
// just ended a pass and starts the next one lets them go first, or a caller
// running passes back to back would keep the others out for ever.
void letWaitersGoFirst(int waiting) {
    for (int i = 0; i < 20; ++i) {
        if (::flock(waiting, LOCK_EX | LOCK_NB) == 0) {
            ::flock(waiting, LOCK_UN);
            return;
        }
        sleepMs(kRetryMs);
    }
}

}  // namespace

PassLock::PassLock() {
    const int fd = openLockFile("discovery.lock");
    if (fd < 0) return;
    const int waiting = openLockFile("discovery.waiting");
    if (waiting >= 0) {
        letWaitersGoFirst(waiting);
        ::flock(waiting, LOCK_SH);
    }
    if (linux_drives::lockExclusive(fd, kWaitMs)) hold_ = fd;
    if (waiting >= 0) ::close(waiting);
    if (hold_ == kNone) ::close(fd);
}

PassLock::~PassLock() {
    if (hold_ != kNone) ::close(static_cast<int>(hold_));  // closing releases the lock
}

}  // namespace volkit
