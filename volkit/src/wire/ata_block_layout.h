// The ATA pass-through block (480 bytes): the task-file registers of one
// command for a disk behind the controller, then the start of the sector
// it returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/le.h"

namespace volkit::atablock {

inline constexpr std::size_t kSize = 480;

inline constexpr std::size_t kFeature = 2;   // u16
inline constexpr std::size_t kLbaMid = 8;    // u16
inline constexpr std::size_t kLbaHigh = 10;  // u16
inline constexpr std::size_t kDevice = 12;
inline constexpr std::size_t kCommand = 14;
inline constexpr std::size_t kData = 16;  // the returned sector, as far as it fits
inline constexpr std::size_t kDataSize = kSize - kData;

// The S.M.A.R.T. reads, the one command the pass-through carries: the
// command with its key in the LBA registers, and the feature picking the
// sector to return.
namespace smart {
inline constexpr std::uint8_t kCommand = 0xB0;
inline constexpr std::uint16_t kLbaMid = 0x4F;
inline constexpr std::uint16_t kLbaHigh = 0xC2;
inline constexpr std::uint8_t kDevice = 0xA0;
inline constexpr std::uint16_t kReadData = 0xD0;
inline constexpr std::uint16_t kReadThresholds = 0xD1;
}  // namespace smart

static_assert(le::fits(kFeature, 2, kLbaMid));
static_assert(le::fits(kLbaMid, 2, kLbaHigh));
static_assert(le::fits(kLbaHigh, 2, kDevice));
static_assert(kCommand < kData);

}  // namespace volkit::atablock
