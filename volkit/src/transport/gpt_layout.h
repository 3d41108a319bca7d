// The lock sector of a GPT disk: the rule that picks it, and the check that
// keeps it out of every partition and every used partition-entry sector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drive.h"

namespace volkit {

// The rule's sector for a disk whose MBR is protective (above 10). refuse is
// set, with a lock trace line saying why, when the header or its entry array
// cannot be trusted or the sector is not free to borrow.
std::uint32_t gptLockSector(Drive& drive, bool& refuse);

// The CRC-32 GPT headers and entry arrays carry (reflected polynomial
// 0xEDB88320, all ones in and out).
std::uint32_t gptCrc32(const std::uint8_t* data, std::size_t size);

}  // namespace volkit
