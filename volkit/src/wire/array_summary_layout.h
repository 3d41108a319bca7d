// The array summary (96 bytes) of one RAID port, five of them in the
// answer to the all-arrays status command. Text fields are in ATA order.
#pragma once

#include <cstddef>

#include "wire/le.h"

namespace volkit::arraysum {

inline constexpr std::size_t kSize = 96;

inline constexpr std::size_t kModel = 0;  // the array's name
inline constexpr std::size_t kModelSize = 40;
inline constexpr std::size_t kSerial = 40;
inline constexpr std::size_t kSerialSize = 20;
inline constexpr std::size_t kCapacity = 60;  // u32, 32 MiB units
inline constexpr std::size_t kPresent = 64;   // bit 0: the port holds an array
inline constexpr std::size_t kLevel = 65;
inline constexpr std::size_t kAsDrive = 66;  // 1: shown to the host as a drive, 0: hidden
inline constexpr std::size_t kStatus = 67;

static_assert(le::fits(kModel, kModelSize, kSerial));
static_assert(le::fits(kSerial, kSerialSize, kCapacity));
static_assert(le::fits(kCapacity, 4, kPresent));
static_assert(kStatus < kSize);

}  // namespace volkit::arraysum
