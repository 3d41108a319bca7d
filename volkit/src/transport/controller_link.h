// The one frame of every operation on a registered controller: open the
// controller's drive, hold it against other processes' conversations,
// require a usable lock sector, talk, close.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/drive.h"
#include "transport/conversation.h"

namespace volkit {

inline constexpr int kOpenAttempts = 5;
inline constexpr std::uint32_t kOpenPauseMs = 500;
// The lowest lock sector a conversation uses: the sectors below may hold a
// partition table or boot code.
inline constexpr std::uint32_t kLockFloor = 28;
// The configuration command and the RAID port query accept any lock sector
// above 10.
inline constexpr std::uint32_t kLowLockFloor = 11;

struct LinkOptions {
    // Leads the "<operation>: open handle failed!!" trace line; null keeps
    // the failure silent.
    const char* operation = nullptr;
    std::uint32_t floor = kLockFloor;
    int attempts = kOpenAttempts;
    std::uint32_t pauseMs = kOpenPauseMs;
};

class ControllerLink {
public:
    // Opens the drive stored for the controller index with `attempts` tries
    // `pauseMs` apart and takes the drive's conversation lock. Empty when
    // the index is not below 8 or names no drive, every attempt failed, the
    // lock could not be had, or the lock sector is below the floor.
    ControllerLink(std::uint8_t index, const LinkOptions& options);
    ControllerLink(const ControllerLink&) = delete;
    ControllerLink& operator=(const ControllerLink&) = delete;
    ~ControllerLink() { close(); }

    explicit operator bool() const { return conversation_.has_value(); }
    const Conversation& conversation() const { return *conversation_; }
    Drive& drive() const { return *drive_; }
    std::uint32_t lockSector() const { return conversation_->lockSector(); }
    // Releases the lock and closes the drive; the link is empty afterwards.
    void close();

private:
    DrivePtr drive_;
    std::optional<DriveLock> lock_;
    std::optional<Conversation> conversation_;
};

// Runs talk(conversation) on the controller's link; talk's result, else 0.
template <class Talk>
int withController(std::uint8_t index, const LinkOptions& options, Talk&& talk) {
    ControllerLink link(index, options);
    return link ? talk(link.conversation()) : 0;
}

// The stored lock sector of the index (0 for an index of 8 or more).
std::uint32_t lockSectorOf(std::uint8_t index);

}  // namespace volkit
