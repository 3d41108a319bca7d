#include "platform/linux_drive.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace volkit::linux_drives {

namespace {

constexpr std::size_t kAlign = 4096;
constexpr std::uint32_t kLockRetryMs = 5;

// O_DIRECT wants the buffer aligned; callers' buffers need not be.
class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t n) {
        if (posix_memalign(&p_, kAlign, n ? n : kAlign) != 0) p_ = nullptr;
    }
    ~AlignedBuffer() { std::free(p_); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    char* get() const { return static_cast<char*>(p_); }

private:
    void* p_ = nullptr;
};

}  // namespace

bool lockExclusive(int fd, std::uint32_t waitMs) {
    return retryWhileBusy(waitMs, kLockRetryMs, [fd] {
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            if (errno != EINTR) return errno == EWOULDBLOCK ? Attempt::Busy : Attempt::Failed;
        return Attempt::Had;
    });
}

LinuxDrive::LinuxDrive(int fd, std::string identity, std::uint32_t sectorSize,
                       std::uint32_t lockWaitMs)
    : fd_(fd), identity_(std::move(identity)), sectorSize_(sectorSize), lockWaitMs_(lockWaitMs) {}

LinuxDrive::~LinuxDrive() {
    // Closing would drop the lock too, unless a forked child still holds
    // the descriptor: let go of it explicitly.
    if (lockDepth_ > 0) {
        lockDepth_ = 1;
        unlockConversation();
    }
    ::close(fd_);
}

bool LinuxDrive::read(std::uint64_t off, void* buf, std::size_t n) {
    AlignedBuffer b(n);
    if (!b.get()) {
        lastError_ = ENOMEM;
        return false;
    }
    if (!transferAll(off, n, [&] { return ::pread(fd_, b.get(), n, static_cast<off_t>(off)); }))
        return false;
    std::memcpy(buf, b.get(), n);
    return true;
}

bool LinuxDrive::write(std::uint64_t off, const void* buf, std::size_t n) {
    AlignedBuffer b(n);
    if (!b.get()) {
        lastError_ = ENOMEM;
        return false;
    }
    std::memcpy(b.get(), buf, n);
    return transferAll(off, n, [&] { return ::pwrite(fd_, b.get(), n, static_cast<off_t>(off)); });
}

// One transfer of the whole length; a short one is a failure, since a
// partial sector in a mailbox is never a valid request or answer.
template <class Op>
bool LinuxDrive::transferAll(std::uint64_t off, std::size_t n, Op op) {
    if (n > static_cast<std::uint64_t>(INT64_MAX) ||
        off > static_cast<std::uint64_t>(INT64_MAX) - n) {
        lastError_ = EOVERFLOW;
        return false;
    }
    ssize_t r;
    do {
        r = op();
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        lastError_ = errno;
        return false;
    }
    if (static_cast<std::size_t>(r) != n) {
        lastError_ = EIO;
        return false;
    }
    lastError_ = 0;
    return true;
}

bool LinuxDrive::lockConversation() {
    if (lockDepth_ == 0 && !lockExclusive(fd_, lockWaitMs_)) return false;
    ++lockDepth_;
    return true;
}

void LinuxDrive::unlockConversation() {
    if (lockDepth_ == 0 || --lockDepth_ > 0) return;
    while (::flock(fd_, LOCK_UN) != 0 && errno == EINTR) {
    }
}

}  // namespace volkit::linux_drives
