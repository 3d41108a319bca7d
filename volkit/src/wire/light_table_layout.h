// The light table (64 bytes) of the identify command: a select byte per
// light, and from kModes the mode each selected light takes; the answer
// brings back every light's mode there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/le.h"

namespace volkit::lighttable {

inline constexpr std::size_t kSize = 64;

inline constexpr std::size_t kSelect = 0;
inline constexpr std::size_t kModes = 32;
inline constexpr std::size_t kLights = 6;  // 0-4 beside SATA ports 0-4

inline constexpr std::uint8_t kSelected = 4;  // select byte of a light to set

static_assert(le::fits(kSelect, kLights, kModes));
static_assert(le::fits(kModes, kLights, kSize));

}  // namespace volkit::lighttable
