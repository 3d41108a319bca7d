// The state folder rule and durable file steps (POSIX).
#include "platform/state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace volkit {
namespace state_files {

namespace {

std::atomic<std::uint64_t> g_syncs{0};

// The folder holding path's last component: "" for a bare name (the working
// folder), "/" for a name at the root.
std::string parentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    path.resize(slash);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

bool UniqueFd::reset() {
    if (fd_ < 0) return true;
    // Linux releases the descriptor even when close fails; never retry it.
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
}

bool makeFolder(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (errno != ENOENT) return false;
    const std::string parent = parentOf(path);
    if (!parent.empty() && !makeFolder(parent)) return false;
    if (::mkdir(path.c_str(), 0700) != 0) return errno == EEXIST && isFolder(path);
    // A folder whose entry is lost in a power cut takes the copies in it along.
    return syncFolder(parent.empty() ? "." : parent);
}

bool syncFile(int fd) {
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd) == 0;
}

bool syncFolder(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    return syncFile(fd.get());
}

std::uint64_t syncCount() { return g_syncs.load(std::memory_order_relaxed); }

}  // namespace state_files

namespace {

bool usableFolder(const std::string& path) {
    return state_files::makeFolder(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool absolute(const char* path) { return path && path[0] == '/'; }

}  // namespace

std::string chooseStateFolder(const char* envStateDir, const std::string& varLibDir,
                              const char* xdgStateHome, const char* home) {
    if (envStateDir && *envStateDir) {
        const std::string chosen = envStateDir;
        return usableFolder(chosen) ? chosen : std::string();
    }
    if (!varLibDir.empty() && usableFolder(varLibDir)) return varLibDir;
    if (absolute(xdgStateHome)) {
        const std::string chosen = std::string(xdgStateHome) + "/volkit";
        if (usableFolder(chosen)) return chosen;
    }
    if (absolute(home)) {
        const std::string chosen = std::string(home) + "/.local/state/volkit";
        if (usableFolder(chosen)) return chosen;
    }
    return {};
}

std::string stateFolder() {
    return chooseStateFolder(std::getenv("VOLKIT_STATE_DIR"), "/var/lib/volkit",
                             std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
}

}  // namespace volkit
