// S.M.A.R.T. attributes of a disk behind the controller, read through the
// controller's ATA pass-through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/commands.h"
#include "volkit.h"

namespace volkit {

inline constexpr std::uint16_t kSmartReadData = 0xD0;
inline constexpr std::uint16_t kSmartReadThresholds = 0xD1;
// Bytes of the returned sector that hold the 30 attribute slots.
inline constexpr std::size_t kSmartKept = 2 + 12 * VOLKIT_SMART_SLOTS;
// Where the sector starts in the pass-through block.
inline constexpr std::size_t kSmartDataAt = 16;

// The pass-through block asking for the attribute data or the thresholds.
void smartRequestBlock(std::uint16_t feature, std::uint8_t (&block)[kBlockSize]);

// The 30 entries, slot by slot, from the kept bytes of the data and the
// threshold sectors.
void smartAttributes(const std::uint8_t (&data)[kSmartKept],
                     const std::uint8_t (&thresholds)[kSmartKept],
                     SmartAttribute (&out)[VOLKIT_SMART_SLOTS]);

}  // namespace volkit
