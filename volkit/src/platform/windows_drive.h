// One open Windows drive: a physical drive or an image file, transferred
// uncached and written through, with the conversation lock every process
// using the library takes on it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/drive.h"
#include "platform/windows_files.h"

namespace volkit::windows_drives {

// How long lockConversation waits for another process's conversation.
inline constexpr std::uint32_t kConversationWaitMs = 10000;

// The machine-wide mutex guarding conversations with the device of this
// identity (or path, when the backend cannot tell who it is): every path to
// the same device meets the same one. Null when it cannot be made.
UniqueHandle conversationMutex(const std::string& identityOrPath);

// Takes the mutex, retrying every few milliseconds through sleepMs until it
// is had or waitMs have passed (by the clock or by the sleeps asked for,
// whichever ends first). A mutex left by a process that died is taken: its
// conversation ended with it.
bool lockMutex(HANDLE mutex, std::uint32_t waitMs);

class WindowsDrive final : public Drive {
public:
    // Owns handle from here on. The handle reads and writes at explicit
    // offsets; it was opened without buffering, so transfers are whole
    // sectors from aligned memory.
    WindowsDrive(UniqueHandle handle, UniqueHandle mutex, std::string identity,
                 std::uint32_t sectorSize, std::uint32_t lockWaitMs = kConversationWaitMs);
    ~WindowsDrive() override;
    WindowsDrive(const WindowsDrive&) = delete;
    WindowsDrive& operator=(const WindowsDrive&) = delete;

    bool read(std::uint64_t off, void* buf, std::size_t n) override;
    bool write(std::uint64_t off, const void* buf, std::size_t n) override;
    int lastError() const override { return lastError_; }
    std::string identity() const override { return identity_; }
    std::uint32_t logicalSectorSize() const override { return sectorSize_; }
    // Nests: the lock goes when the outermost conversation unlocks, or when
    // the drive is closed. A mutex belongs to the thread that took it, so a
    // conversation locks and unlocks on one thread, as the library does.
    bool lockConversation() override;
    void unlockConversation() override;

private:
    bool transfer(bool writing, std::uint64_t off, void* aligned, std::size_t n);

    UniqueHandle handle_;
    UniqueHandle mutex_;
    std::string identity_;
    std::uint32_t sectorSize_;
    std::uint32_t lockWaitMs_;
    int lastError_ = 0;
    int lockDepth_ = 0;
};

}  // namespace volkit::windows_drives
