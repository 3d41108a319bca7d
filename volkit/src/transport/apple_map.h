// Apple partition maps: whether the block the rule borrows is free.
#pragma once

#include <cstdint>

#include "platform/drive.h"

namespace volkit {

// Whether block `lba` of a disk whose block 0 (`block0`, 512 bytes) is a
// driver descriptor may be borrowed: blocks are 512 bytes, and no driver,
// no map entry and no partition other than the map itself and free space
// covers it. A refusal leaves a lock trace line saying why.
bool appleBlockFree(Drive& drive, const std::uint8_t* block0, std::uint32_t lba);

}  // namespace volkit
