// Settings of an array: model name, password, rebuild priority and standby
// timer, each sent in the 80-byte RAID port settings block.
#pragma once

#include <cstdint>

#include "transport/commands.h"

namespace volkit {

namespace setting {
inline constexpr std::uint8_t kModelName = 1;
inline constexpr std::uint8_t kPassword = 2;
inline constexpr std::uint8_t kRebuildPriority = 4;
inline constexpr std::uint8_t kStandbyTimer = 8;
}  // namespace setting

// The priority word of levels 1-5 (0x4000 down to 0x0400); 0 for others.
std::uint16_t rebuildPriorityWord(std::uint8_t level);

// A zeroed settings block for the RAID port and setting code.
void portSettingsBlock(std::uint8_t raidPort, std::uint8_t code,
                       std::uint8_t (&block)[kPortSettingSize]);

}  // namespace volkit
