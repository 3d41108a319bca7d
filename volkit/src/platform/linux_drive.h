// One open Linux drive: a block device or an image file, transferred
// uncached, with the conversation lock every process using the library
// takes on it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/drive.h"

namespace volkit::linux_drives {

// How long lockConversation waits for another process's conversation.
inline constexpr std::uint32_t kConversationWaitMs = 10000;

// Takes an exclusive flock on fd, retrying every few milliseconds through
// sleepMs until it is had or waitMs have passed (by the clock or by the
// sleeps asked for, whichever ends first, so that a test's sleep hook ends
// the wait without spending it).
bool lockExclusive(int fd, std::uint32_t waitMs);

class LinuxDrive final : public Drive {
public:
    // Owns fd from here on.
    LinuxDrive(int fd, std::string identity, std::uint32_t sectorSize,
               std::uint32_t lockWaitMs = kConversationWaitMs);
    ~LinuxDrive() override;
    LinuxDrive(const LinuxDrive&) = delete;
    LinuxDrive& operator=(const LinuxDrive&) = delete;

    bool read(std::uint64_t off, void* buf, std::size_t n) override;
    bool write(std::uint64_t off, const void* buf, std::size_t n) override;
    int lastError() const override { return lastError_; }
    std::string identity() const override { return identity_; }
    std::uint32_t logicalSectorSize() const override { return sectorSize_; }
    // Nests: the lock goes when the outermost conversation unlocks, or when
    // the drive is closed.
    bool lockConversation() override;
    void unlockConversation() override;

private:
    template <class Op>
    bool transferAll(std::uint64_t off, std::size_t n, Op op);

    int fd_;
    std::string identity_;
    std::uint32_t sectorSize_;
    std::uint32_t lockWaitMs_;
    int lastError_ = 0;
    int lockDepth_ = 0;
};

}  // namespace volkit::linux_drives
