// Firmware identity and the firmware package image: what the update checks
// before it touches the flash, and the progress it publishes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "transport/commands.h"
#include "volkit.h"
#include "wire/firmware_image_layout.h"

namespace volkit {

// Image bytes the update reads or writes: the header up to the vendor word,
// and the serial number it stamps.
inline constexpr std::size_t kImageSerialOffset = fwimage::kSerial;
inline constexpr std::size_t kImageMinLength = fwimage::kHeaderSize;
// The identifier IsFirmwareInfoMatched compares.
inline constexpr std::size_t kImageIdOffset = fwimage::kIdString0;
inline constexpr std::size_t kImageIdLength = fwimage::kIdStringSize;
static_assert(sizeof(FirmwareInfo::IdString0) == kImageIdLength);

// Result codes of FirmwareUpdate.
enum FirmwareResult : int {
    kFwOk = 0,
    kFwNotThisFamily = 1,
    kFwVendor = 2,
    kFwChipVersion = 3,
    kFwCodeBase = 4,
    kFwFixedBytes = 8,
    kFwNoController = 9,
    kFwErase = 10,
    kFwReadBack = 11,
    kFwProgram = 12,
    kFwBond = 13,
    kFwCompare = 14,
    kFwMode = 15,
    kFwStatusRead = 16,
    kFwStatusBusy = 17,
};

// The family checks that need no controller (signature and byte 3); the
// image must hold kImageMinLength bytes. kFwOk or kFwNotThisFamily.
int checkImageFamily(std::span<const std::uint8_t> image);
// The remaining header checks against the controller's chip information and
// the vendor word, in the order the codes take precedence.
int checkImageHeader(std::span<const std::uint8_t> image,
                     std::span<const std::uint8_t, kChipInfoSize> chip, std::uint32_t vendor);

// FirmwareInfo fields from the chip information block; flags is the word the
// caller handed in, firmwareFlag the answer to the firmware-flag query.
std::uint32_t featureFlags(std::uint32_t flags, std::span<const std::uint8_t, kChipInfoSize> chip,
                           std::uint8_t firmwareFlag);
void fillFirmwareInfo(FirmwareInfo& info, std::span<const std::uint8_t, kChipInfoSize> chip,
                      std::uint8_t firmwareFlag);

// Progress of the running or last update, 0-100.
std::uint8_t firmwareProgress();

}  // namespace volkit
