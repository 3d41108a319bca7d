// Firmware images the controller boots from, and which of their bytes it
// reports as its identity (the header is in wire/firmware_image_layout.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wire/firmware_image_layout.h"

namespace emu {

struct FirmwareImageRecipe {
    std::uint8_t chipVersion = 0x12;
    std::uint8_t bond = 0x0D;  // (chip information byte 4 & 3) | 0x0C
    std::uint32_t vendor = 0x871F4054u;
    std::uint16_t version = 0x0132;
    std::uint16_t date = 0x2406;
    std::string id0 = "VK-ENC5 RAID FW";
    std::string id1 = "build 0132";
    std::uint32_t serial = 0xFFFFFFFF;  // the host stamps the controller's own
    std::size_t length = 64 * 1024;
};

// A package image whose header this controller accepts.
std::vector<std::uint8_t> buildFirmwareImage(const FirmwareImageRecipe& want);

// True when the image header is one this controller boots (signature,
// family, chip version, fixed bytes, vendor word).
bool bootableImage(std::span<const std::uint8_t> image, std::uint8_t chipVersion,
                   std::uint32_t vendor);

}  // namespace emu
