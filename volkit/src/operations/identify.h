// The identify lights of the enclosure: six lights, 0-4 beside SATA ports
// 0-4. Turning lights on remembers the modes they had, per controller, so
// that turning them off puts those modes back.
#pragma once

#include <cstdint>

#include "wire/light_table_layout.h"

namespace volkit {

// The mode of a light blinking for identify.
inline constexpr std::uint8_t kLightIdentify = 10;

// The modes that turning off puts back, for a controller index below 8:
// lighttable::kLights of them.
const std::uint8_t* rememberedLightModes(std::uint8_t ctrlIndex);
// Forgets every remembered mode, as at load.
void resetLightModes();

}  // namespace volkit
