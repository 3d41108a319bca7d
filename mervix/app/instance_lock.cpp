#include "instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mervix {

namespace {

constexpr const char* kName = "DEDAZIDIVORADUZEVI";

// A folder only this user can reach: a real directory (not a link), owned by
// the user, with no access for group or others. Anything else could let
// another user hold our lock or answer on our socket.
bool privateFolder(const std::string& dir) {
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);
}

std::string InstanceLock::folder() {
    // The environment is not asked: two starts with different
    // XDG_RUNTIME_DIR values must still find the same lock.
    const std::string uid = std::to_string(getuid());
    const std::string runtime = "/run/user/" + uid;
    if (privateFolder(runtime) && access(runtime.c_str(), W_OK) == 0) return runtime;
    const std::string fallback = "/tmp/mervix-" + uid;
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return privateFolder(fallback) ? fallback : std::string();
}

std::string InstanceLock::path() {
    const std::string dir = folder();
    return dir.empty() ? dir : dir + "/" + kName + ".lock";
}

std::string InstanceLock::socketPath() {
    const std::string dir = folder();
    return dir.empty() ? dir : dir + "/" + kName + ".sock";
}

InstanceLock::Result InstanceLock::acquire() {
    if (fd_ >= 0) return Result::Acquired;
    const std::string file = path();
    if (file.empty()) return Result::Unavailable;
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
