// One mailbox conversation: the drive an operation holds, the lock sector it
// talks through, and the process-wide sequence counter every exchange takes
// its id from. Commands are sent only through one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drive.h"
#include "transport/transport.h"

namespace volkit {

class Conversation {
public:
    Conversation(Drive& drive, std::uint32_t lockSector) : drive_(drive), lock_(lockSector) {}

    Drive& drive() const { return drive_; }
    std::uint32_t lockSector() const { return lock_; }

    // One exchange carrying the counter's current value: 0, or -1 when no
    // valid answer came (see invokeCommand).
    int invoke(const std::uint8_t* command, std::size_t commandLength, std::uint8_t* output,
               std::size_t outputLength, std::uint8_t configFlag = 0) const {
        return invokeCommand(drive_, lock_, g_SeqId, command, commandLength, output, outputLength,
                             configFlag);
    }

private:
    Drive& drive_;
    std::uint32_t lock_;
};

// Holds other processes' conversations off a drive for as long as it lives.
class DriveLock {
public:
    explicit DriveLock(Drive& drive) : drive_(drive), held_(drive.lockConversation()) {}
    ~DriveLock() {
        if (held_) drive_.unlockConversation();
    }
    DriveLock(const DriveLock&) = delete;
    DriveLock& operator=(const DriveLock&) = delete;
    bool held() const { return held_; }

private:
    Drive& drive_;
    bool held_;
};

}  // namespace volkit
