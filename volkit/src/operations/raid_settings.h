// Settings of an array: model name, password, rebuild priority and standby
// timer, each sent in the 80-byte RAID port settings block.
#pragma once

#include <cstdint>

#include "transport/commands.h"
#include "wire/port_setting_layout.h"

namespace volkit {

// The setting codes the block carries.
namespace setting = portsetting::code;

// The priority word of levels 1-5 (0x4000 down to 0x0400); 0 for others.
std::uint16_t rebuildPriorityWord(std::uint8_t level);

// A zeroed settings block for the RAID port and setting code.
void portSettingsBlock(std::uint8_t raidPort, std::uint8_t code,
                       std::uint8_t (&block)[kPortSettingSize]);

}  // namespace volkit
