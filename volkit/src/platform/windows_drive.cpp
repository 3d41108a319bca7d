/*
 * Carries out one Windows drive's transfers and its machine-wide conversation lock. read and write
 * copy through a 4096-byte-aligned temporary buffer into transfer, which issues one positioned
 * ReadFile or WriteFile for the whole length and stores an errno value in lastError_.
 * lockConversation takes the named mutex only on the outermost call and counts the depth.
 * unlockConversation releases the mutex when that depth returns to zero, and the destructor drops
 * whatever depth is still held.
 */
#include "platform/windows_drive.h"

#include <malloc.h>

#include <cstring>
#include <limits>
#include <utility>

namespace volkit::windows_drives {

namespace {

constexpr std::size_t kAlign = 4096;
constexpr std::uint32_t kLockRetryMs = 5;

// Unbuffered transfers want the memory aligned; callers' buffers need not be.
class AlignedBuffer {
public:
    // A zero length asks for kAlign bytes instead. A failed allocation leaves p_ null, which read
    // and write report as ENOMEM.
    explicit AlignedBuffer(std::size_t n) : p_(_aligned_malloc(n ? n : kAlign, kAlign)) {}
    ~AlignedBuffer() { _aligned_free(p_); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    char* get() const { return static_cast<char*>(p_); }

private:
    void* p_;
};

}  // namespace

// The name depends only on identityOrPath, so every process reaching the same device opens the
// same mutex.
UniqueHandle conversationMutex(const std::string& identityOrPath) {
    // Global: a service and a desktop program talk to the same device.
    const std::wstring name = widen("Global\\volkit-conversation-" + hashName(identityOrPath));
    return UniqueHandle(::CreateMutexW(nullptr, FALSE, name.c_str()));
}

bool lockMutex(HANDLE mutex, std::uint32_t waitMs) {
    return retryWhileBusy(waitMs, kLockRetryMs, [mutex] {
        // A zero timeout makes each attempt a poll, and retryWhileBusy does the waiting.
        // WAIT_ABANDONED still grants ownership.
        switch (::WaitForSingleObject(mutex, 0)) {
            case WAIT_OBJECT_0:
            case WAIT_ABANDONED:
                return Attempt::Had;
            case WAIT_TIMEOUT:
                return Attempt::Busy;
            default:
                return Attempt::Failed;
        }
    });
}

WindowsDrive::WindowsDrive(UniqueHandle handle, UniqueHandle mutex, std::string identity,
                           std::uint32_t sectorSize, std::uint32_t lockWaitMs)
    : handle_(std::move(handle)),
      mutex_(std::move(mutex)),
      identity_(std::move(identity)),
      sectorSize_(sectorSize),
      lockWaitMs_(lockWaitMs) {}

WindowsDrive::~WindowsDrive() {
    if (lockDepth_ > 0) {
        // Setting the depth to 1 lets the single unlock release the mutex however deeply
        // conversations were nested.
        lockDepth_ = 1;
        unlockConversation();
    }
}

bool WindowsDrive::read(std::uint64_t off, void* buf, std::size_t n) {
    AlignedBuffer b(n);
    if (!b.get()) {
        lastError_ = ENOMEM;
        return false;
    }
    if (!transfer(false, off, b.get(), n)) return false;
    std::memcpy(buf, b.get(), n);
    return true;
}

bool WindowsDrive::write(std::uint64_t off, const void* buf, std::size_t n) {
    AlignedBuffer b(n);
    if (!b.get()) {
        lastError_ = ENOMEM;
        return false;
    }
    std::memcpy(b.get(), buf, n);
    return transfer(true, off, b.get(), n);
}

// One transfer of the whole length at an explicit offset; a short one is a
// failure, since a partial sector in a mailbox is never a valid request or
// answer.
bool WindowsDrive::transfer(bool writing, std::uint64_t off, void* aligned, std::size_t n) {
    // Rejects lengths a DWORD cannot hold, and ends past the largest signed 64-bit offset, such as
    // off = INT64_MAX - 100 with n = 512.
    if (n > std::numeric_limits<DWORD>::max() ||
        off > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - n) {
        lastError_ = EOVERFLOW;
        return false;
    }
    OVERLAPPED at{};
    // Example: offset 0x100000200 splits into OffsetHigh 1 and Offset 0x200.
    at.Offset = static_cast<DWORD>(off & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(off >> 32);
    DWORD done = 0;
    const DWORD want = static_cast<DWORD>(n);
    const BOOL ok = writing ? ::WriteFile(handle_.get(), aligned, want, &done, &at)
                            : ::ReadFile(handle_.get(), aligned, want, &done, &at);
    if (!ok) {
        lastError_ = errnoOf(::GetLastError());
        return false;
    }
    if (done != want) {
        lastError_ = EIO;
        return false;
    }
    lastError_ = 0;
    return true;
}

bool WindowsDrive::lockConversation() {
    // Only the outermost call touches the mutex. A null mutex makes every outermost lock fail.
    if (lockDepth_ == 0 && (!mutex_ || !lockMutex(mutex_.get(), lockWaitMs_))) return false;
    ++lockDepth_;
    return true;
}

void WindowsDrive::unlockConversation() {
    // An unlock at depth 0 does nothing.
    if (lockDepth_ == 0 || --lockDepth_ > 0) return;
    ::ReleaseMutex(mutex_.get());
}

}  // namespace volkit::windows_drives
