// Choosing the mailbox (lock) sector of a drive: a sector no partition uses.
#pragma once

#include <cstdint>

#include "platform/drive.h"

namespace volkit {

// Lock sector for the drive, always above 10; 0 when the drive has no sector
// that is safe to borrow (the candidate lies inside a partition or a used
// partition-entry sector, or the table cannot be trusted), which every
// caller's lower bound then rejects.
std::uint32_t findLockSector(Drive& drive);

// Partition-entry sectors the GPT scan reads at most: a table of 128 entries
// fills 32 sectors; the largest tables seen in practice are a few times that.
inline constexpr std::uint32_t kMaxGptEntrySectors = 1024;

// The sector the rules take when no table names another, and the block they
// take on Apple partition maps.
inline constexpr std::uint32_t kDefaultLockSector = 33;
inline constexpr std::uint32_t kAppleLockSector = 62;
// A candidate at or below this is replaced by the default: the lowest
// sectors hold the partition tables themselves.
inline constexpr std::uint32_t kLowestLockCandidate = 10;

inline constexpr std::uint32_t aboveTables(std::uint32_t lba) {
    return lba <= kLowestLockCandidate ? kDefaultLockSector : lba;
}

}  // namespace volkit
