// The S.M.A.R.T. data and threshold sectors (512 bytes) a disk returns:
// attribute slots of 12 bytes from offset 2, in the same order in both.
#pragma once

#include <cstddef>

#include "wire/le.h"

namespace volkit::smartsector {

inline constexpr std::size_t kSize = 512;

inline constexpr std::size_t kRevision = 0;  // u16
inline constexpr std::size_t kSlots = 2;
inline constexpr std::size_t kSlotStride = 12;
inline constexpr std::size_t kSlotCount = 30;
inline constexpr std::size_t kOfflineStatus = 362;  // data sector: off-line collection status
inline constexpr std::size_t kChecksum = 511;       // makes the sector sum to zero

// Within one slot of the data sector.
inline constexpr std::size_t kId = 0;
inline constexpr std::size_t kFlags = 1;  // u16
inline constexpr std::size_t kCurrent = 3;
inline constexpr std::size_t kWorst = 4;
inline constexpr std::size_t kRaw = 5;
inline constexpr std::size_t kRawSize = 6;
// Within one slot of the threshold sector (kId as above).
inline constexpr std::size_t kThreshold = 1;

constexpr std::size_t slot(std::size_t j) { return kSlots + kSlotStride * j; }

static_assert(le::fits(kRaw, kRawSize, kSlotStride));
static_assert(slot(kSlotCount) == kOfflineStatus);
static_assert(kChecksum == kSize - 1);

}  // namespace volkit::smartsector
