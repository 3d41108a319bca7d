// Filling the library's records from the controller's payload blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "transport/commands.h"
#include "volkit.h"

namespace volkit {

// Controller strings come in ATA order (the two characters of each 16-bit
// word exchanged). Makes an n-byte NUL-terminated field (n at most 60) from
// the first n - 1 bytes of src; for odd n exactly (n - 1) / 2 pairs.
void swapString(const std::uint8_t* src, char* dst, std::size_t n);

// A Sata entry from the port's 80-byte disk record and 388-byte port record.
void fillSataEntry(SataEntry& out, std::span<const std::uint8_t, kDiskRecordSize> disk,
                   std::span<const std::uint8_t, kSataPortRecordSize> port);

// A Raid entry from the 420-byte RAID port record.
void fillRaidEntry(RaidEntry& out, std::span<const std::uint8_t, kRaidPortRecordSize> raid);

// 1-5 from the highest set priority bit (0x40 first), 0 when none.
std::uint8_t decodeRebuildPriority(std::uint8_t bits);

// Controller fields taken from the 500-byte chip information block.
std::uint16_t chipIdOf(std::span<const std::uint8_t, kChipInfoSize> chip);
std::uint32_t serialOf(std::span<const std::uint8_t, kChipInfoSize> chip);
void fillChipFields(CtrlInfo& out, std::span<const std::uint8_t, kChipInfoSize> chip);

}  // namespace volkit
