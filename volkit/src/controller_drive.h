// Opening the drive of a registered controller, as every operation that
// takes a controller index does.
#pragma once

#include <cstdint>

#include "drive.h"

namespace volkit {

inline constexpr int kOpenAttempts = 5;
inline constexpr std::uint32_t kOpenPauseMs = 500;

// Opens the drive stored for the controller index, with `attempts` tries
// `pauseMs` apart. Null when the index is not below 8, names no drive, or
// every attempt failed.
DrivePtr openControllerDrive(std::uint8_t index, int attempts = kOpenAttempts,
                             std::uint32_t pauseMs = kOpenPauseMs);

// The stored lock sector of the index (0 for an index of 8 or more).
std::uint32_t lockSectorOf(std::uint8_t index);

}  // namespace volkit
