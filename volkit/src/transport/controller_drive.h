// Opening the drive of a registered controller, as every operation that
// takes a controller index does.
#pragma once

#include <cstdint>

#include "platform/drive.h"

namespace volkit {

inline constexpr int kOpenAttempts = 5;
inline constexpr std::uint32_t kOpenPauseMs = 500;

// Opens the drive stored for the controller index, with `attempts` tries
// `pauseMs` apart. Null when the index is not below 8, names no drive, or
// every attempt failed.
DrivePtr openControllerDrive(std::uint8_t index, int attempts = kOpenAttempts,
                             std::uint32_t pauseMs = kOpenPauseMs);

// A controller's open drive and the lock sector to talk through.
struct ControllerHandle {
    DrivePtr drive;
    std::uint32_t lock = 0;
    explicit operator bool() const { return drive != nullptr; }
};

// The common frame of an operation on a registered controller: open its
// drive (tracing "<operation>: open handle failed!!" after the last failed
// attempt when an operation name is given) and require its lock sector to be
// at least minLock. An empty handle on any failure; the drive is closed then.
ControllerHandle openController(std::uint8_t index, const char* operation,
                                std::uint32_t minLock = 28, int attempts = kOpenAttempts,
                                std::uint32_t pauseMs = kOpenPauseMs);

// The stored lock sector of the index (0 for an index of 8 or more).
std::uint32_t lockSectorOf(std::uint8_t index);

}  // namespace volkit
