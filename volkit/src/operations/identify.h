// The identify lights of the enclosure: six lights, 0-4 beside SATA ports
// 0-4. Turning lights on remembers the modes they had, per controller, so
// that turning them off puts those modes back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace volkit {

inline constexpr std::size_t kLights = 6;
inline constexpr std::size_t kLightModesAt = 32;
inline constexpr std::uint8_t kLightSelect = 4;
inline constexpr std::uint8_t kLightIdentify = 10;

// The modes that turning off puts back, for a controller index below 8.
const std::uint8_t* rememberedLightModes(std::uint8_t ctrlIndex);
// Forgets every remembered mode, as at load.
void resetLightModes();

}  // namespace volkit
