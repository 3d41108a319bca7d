// Choosing the mailbox (lock) sector of a drive: a sector no partition uses.
#pragma once

#include <cstdint>

#include "platform/drive.h"

namespace volkit {

// Lock sector for the drive, always above 10; 0 when the drive has no sector
// that is safe to borrow (the candidate lies inside a partition), which every
// caller's lower bound then rejects.
std::uint32_t findLockSector(Drive& drive);

// Partition-entry sectors the GPT scan reads at most: a table of 128 entries
// fills 32 sectors; the largest tables seen in practice are a few times that.
inline constexpr std::uint32_t kMaxGptEntrySectors = 1024;

}  // namespace volkit
