#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mervix {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);
}

std::string InstanceLock::path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(runtime) + "/DEDAZIDIVORADUZEVI.lock";
    // /tmp is shared by all users: one user's instance must not block
    // another's, so the file name carries the user id.
    return "/tmp/DEDAZIDIVORADUZEVI-" + std::to_string(getuid()) + ".lock";
}

InstanceLock::Result InstanceLock::acquire() {
    if (fd_ >= 0) return Result::Acquired;
    const std::string file = path();
    // O_NOFOLLOW: a planted symbolic link must not make us create files
    // elsewhere.
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Unavailable;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
    }
    fd_ = fd;
    return Result::Acquired;
}

}  // namespace mervix
