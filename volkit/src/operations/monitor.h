// The hardware monitor block computed from the chip information block.
#pragma once

#include <span>

#include "transport/commands.h"
#include "volkit.h"

namespace volkit {

// Temperature, voltages with their limit alarms, and fan speed; all zero when
// the controller reports no monitor.
HwMonitorInfo monitorFromChipInfo(std::span<const std::uint8_t, kChipInfoSize> chip);

// A raw voltage byte scaled by its channel's scale byte (high nibble units,
// low nibble tenths) and the controller's multiplier, in 32-bit arithmetic.
std::uint32_t scaleVoltage(std::uint8_t raw, std::uint8_t scale, std::int32_t multiplier);

// 1350000 / (2^exponent * count); 0 when there is no reading.
std::uint32_t fanSpeed(std::uint8_t count, std::uint8_t exponent);

}  // namespace volkit
