// The state folder rule and durable file steps (POSIX).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/state_folder.h"

namespace volkit {
namespace state_files {

namespace {

std::atomic<std::uint64_t> g_syncs{0};

// A file descriptor, closed on destruction.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; false when close reports an error (a write may be lost).
    bool reset() {
        if (fd_ < 0) return true;
        // Linux releases the descriptor even when close fails; never retry it.
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_ = -1;
};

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

bool syncFd(int fd) {
    g_syncs.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd) == 0;
}

// fsync of a folder, so that entries created or renamed in it last.
bool syncFolder(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return false;
    return syncFd(fd.get());
}

bool writeAll(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A temporary file in a folder, removed on destruction unless it was renamed.
class TempFile {
public:
    explicit TempFile(const std::string& folder)
        : path_(folder + "/.keep-XXXXXX"), fd_(::mkostemp(path_.data(), O_CLOEXEC)) {
        if (!fd_) path_.clear();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        fd_.reset();
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    explicit operator bool() const { return !path_.empty(); }
    int fd() const { return fd_.get(); }
    bool close() { return fd_.reset(); }
    bool renameTo(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) return false;
        path_.clear();
        return true;
    }

private:
    std::string path_;
    UniqueFd fd_;
};

}  // namespace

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

std::optional<Bytes> readSmallFile(const std::string& path, std::size_t limit) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
    // One byte more than the limit shows a file that grew since fstat.
    Bytes data(limit + 1);
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return std::nullopt;
    data.resize(got);
    return data;
}

bool replaceFile(const std::string& folder, const std::string& name,
                 std::span<const std::uint8_t> data) {
    TempFile temp(folder);
    if (!temp || !writeAll(temp.fd(), data) || !syncFd(temp.fd()) || !temp.close() ||
        !temp.renameTo(folder + "/" + name))
        return false;
    // The rename is only lasting once the folder holding it is synced.
    return syncFolder(folder);
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(dir);
    }
    return names;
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
