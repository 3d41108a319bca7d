// The folder where the library keeps what must outlive the process, and the
// few file steps that make writes there survive a power cut.
#pragma once

#include <cstdint>
#include <string>

namespace volkit {

// Where the library keeps state: VOLKIT_STATE_DIR when set (created if
// missing), else /var/lib/volkit when it exists and is writable or can be
// created, else $XDG_STATE_HOME/volkit, else $HOME/.local/state/volkit.
// Empty when none can be used. Resolved on every call: nothing is cached.
std::string stateFolder();

// The rule itself, with its inputs given. A folder it picks exists when it
// returns (missing ones are created with mode 0700). A VOLKIT_STATE_DIR that
// cannot be used yields empty rather than another folder: copies kept there
// would never be found by a run that honours the setting. Empty or relative
// XDG_STATE_HOME and HOME count as unset.
std::string chooseStateFolder(const char* envStateDir, const std::string& varLibDir,
                              const char* xdgStateHome, const char* home);

namespace state_files {

// A file descriptor, closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now; false when close reports an error (a write may be lost).
    bool reset();

private:
    int fd_ = -1;
};

// Makes path a folder, creating it and any missing parents with mode 0700;
// each new entry is synced into its parent. True when path is a folder.
bool makeFolder(const std::string& path);
// fsync of an open file; counted.
bool syncFile(int fd);
// fsync of a folder, so that entries created or renamed in it last; counted.
bool syncFolder(const std::string& path);
// fsync calls made through the two above since the process started.
std::uint64_t syncCount();

}  // namespace state_files
}  // namespace volkit
