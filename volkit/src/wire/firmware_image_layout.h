// The header of a firmware package image: what the host checks before it
// writes the image to flash, and the identity the controller reports once
// it boots the image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/le.h"

namespace volkit::fwimage {

inline constexpr std::size_t kSignature = 0;     // u16: kSignatureValue
inline constexpr std::size_t kChipVersion = 2;   // as the chip information reports it
inline constexpr std::size_t kFamily = 3;        // kFamilyValue
inline constexpr std::size_t kBond = 4;          // (chip features byte 0 & 3) | kBondBits
inline constexpr std::size_t kStep = 5;          // 0
inline constexpr std::size_t kDataByte = 6;      // 0
inline constexpr std::size_t kProgram = 7;       // kProgramValue
inline constexpr std::size_t kLoadControl = 11;  // kLoadControlValue
inline constexpr std::size_t kCodeBase = 14;     // u16: 0
inline constexpr std::size_t kVersion = 16;      // u16: firmware version
inline constexpr std::size_t kDate = 18;         // u16: firmware date code
inline constexpr std::size_t kVendor = 92;       // u32
inline constexpr std::size_t kIdString0 = 96;    // NUL-padded text
inline constexpr std::size_t kIdString1 = 128;
inline constexpr std::size_t kIdStringSize = 32;
inline constexpr std::size_t kSerial = 248;  // u32: the controller's serial, stamped by the host
inline constexpr std::size_t kHeaderSize = kSerial + 4;

inline constexpr std::uint16_t kSignatureValue = 0x197B;
inline constexpr std::uint8_t kFamilyValue = 0x32;
inline constexpr std::uint8_t kBondBits = 0x0C;
inline constexpr std::uint8_t kProgramValue = 0x8F;
inline constexpr std::uint8_t kLoadControlValue = 0xE0;

static_assert(le::fits(kCodeBase, 2, kVersion));
static_assert(le::fits(kVersion, 2, kDate));
static_assert(le::fits(kDate, 2, kVendor));
static_assert(le::fits(kVendor, 4, kIdString0));
static_assert(le::fits(kIdString0, kIdStringSize, kIdString1));
static_assert(le::fits(kIdString1, kIdStringSize, kSerial));

}  // namespace volkit::fwimage
