// S.M.A.R.T. data of one disk: the few counters a test may want to change,
// and the standard 512-byte data and threshold sectors built from them.
#pragma once

#include <array>
#include <cstdint>

#include "wire/smart_sector_layout.h"

namespace emu {

struct SmartState {
    std::uint8_t temperature = 34;  // degrees Celsius
    std::uint32_t powerOnHours = 8760;
    std::uint32_t powerCycles = 112;
    std::uint32_t reallocated = 0;
    std::uint32_t pending = 0;
    std::uint32_t offlineUncorrectable = 0;
    std::uint32_t crcErrors = 0;
    std::uint32_t spinUpMs = 5400;
};

std::array<std::uint8_t, volkit::smartsector::kSize> smartDataSector(const SmartState& s);
std::array<std::uint8_t, volkit::smartsector::kSize> smartThresholdSector(const SmartState& s);

}  // namespace emu
