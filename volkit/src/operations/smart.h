// S.M.A.R.T. attributes of a disk behind the controller, read through the
// controller's ATA pass-through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/commands.h"
#include "volkit.h"
#include "wire/ata_block_layout.h"
#include "wire/smart_sector_layout.h"

namespace volkit {

static_assert(smartsector::kSlotCount == VOLKIT_SMART_SLOTS);

inline constexpr std::uint16_t kSmartReadData = atablock::smart::kReadData;
inline constexpr std::uint16_t kSmartReadThresholds = atablock::smart::kReadThresholds;
// Bytes of the returned sector that hold the attribute slots: all of them
// fit the pass-through block's data area.
inline constexpr std::size_t kSmartKept = smartsector::slot(smartsector::kSlotCount);
static_assert(kSmartKept <= atablock::kDataSize);

// The pass-through block asking for the attribute data or the thresholds.
void smartRequestBlock(std::uint16_t feature, std::uint8_t (&block)[kBlockSize]);

// The 30 entries, slot by slot, from the kept bytes of the data and the
// threshold sectors.
void smartAttributes(const std::uint8_t (&data)[kSmartKept],
                     const std::uint8_t (&thresholds)[kSmartKept],
                     SmartAttribute (&out)[VOLKIT_SMART_SLOTS]);

}  // namespace volkit
