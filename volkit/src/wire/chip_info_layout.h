// The chip information block (500 bytes): the controller's identity, its
// hardware monitor readings and the notification flags. The library decodes
// it and the emulator builds it, both from these offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/le.h"

namespace volkit::chipinfo {

inline constexpr std::size_t kSize = 500;

inline constexpr std::size_t kChipVersion = 0;      // u8
inline constexpr std::size_t kFlashMode = 1;        // u8: kFlash* bits
inline constexpr std::size_t kFirmwareVersion = 2;  // u16
inline constexpr std::size_t kFeatures = 4;         // bond and feature bits, bytes 4-7
inline constexpr std::size_t kFeaturesSize = 4;
inline constexpr std::size_t kIdString0 = 20;  // NUL-padded text
inline constexpr std::size_t kIdString1 = 52;
inline constexpr std::size_t kIdStringSize = 32;
inline constexpr std::size_t kMonitorPresent = 84;  // u8: 0 when there is no monitor
inline constexpr std::size_t kMonitorCaps = 85;     // u8: temperature, voltage, fan bits
inline constexpr std::size_t kVoltMultiplier = 86;  // i32
inline constexpr std::size_t kTemperature = 94;     // u8, degrees Celsius
inline constexpr std::size_t kVoltages = 104;       // kVoltageCount channels
inline constexpr std::size_t kVoltageStride = 4;
inline constexpr std::size_t kVoltageCount = 3;
inline constexpr std::size_t kFanExponent = 117;
inline constexpr std::size_t kFanCount = 118;
inline constexpr std::size_t kSignature = 148;  // each byte inverted
inline constexpr std::size_t kSignatureSize = 8;
inline constexpr std::size_t kFirmwareDate = 156;  // u16 date code
inline constexpr std::size_t kSerial = 160;        // u32
inline constexpr std::size_t kBlankMark = 164;     // u8: kBlank on a blank controller
inline constexpr std::size_t kNotify = 484;        // the notification flags
inline constexpr std::size_t kNotifySize = 10;
inline constexpr std::size_t kChipId = 494;  // u16, assigned by the host

inline constexpr std::uint8_t kBlank = 0x20;

// kFlashMode bits: the flash banks, and whether the monitor readings are there.
inline constexpr std::uint8_t kFlashOneBank = 0x01;
inline constexpr std::uint8_t kFlashTwoBanks = 0x02;
inline constexpr std::uint8_t kFlashMonitor = 0x80;

// Within one voltage channel, each a byte.
inline constexpr std::size_t kVoltLow = 0;
inline constexpr std::size_t kVoltHigh = 1;
inline constexpr std::size_t kVoltReading = 2;
inline constexpr std::size_t kVoltScale = 3;

constexpr std::size_t voltage(std::size_t channel) { return kVoltages + kVoltageStride * channel; }

// Notification bytes, counted from kNotify.
namespace notify {
inline constexpr std::size_t kSataChanged = 0;
inline constexpr std::size_t kSataError = 2;
inline constexpr std::size_t kRaidChanged = 4;
inline constexpr std::size_t kRaidUpdated = 5;
inline constexpr std::size_t kButton = 9;
inline constexpr std::uint8_t kButtonBit = 0x40;
// The bits of the SATA bytes and of the RAID bytes that name a port.
inline constexpr std::uint8_t kSataPortBits = 0x3F;
inline constexpr std::uint8_t kRaidPortBits = 0x1F;
}  // namespace notify

static_assert(le::fits(kFirmwareVersion, 2, kFeatures));
static_assert(le::fits(kFeatures, kFeaturesSize, kIdString0));
static_assert(le::fits(kIdString0, kIdStringSize, kIdString1));
static_assert(le::fits(kIdString1, kIdStringSize, kMonitorPresent));
static_assert(le::fits(kVoltMultiplier, 4, kTemperature));
static_assert(le::fits(voltage(kVoltageCount - 1), kVoltageStride, kFanExponent));
static_assert(kVoltScale < kVoltageStride);
static_assert(le::fits(kSignature, kSignatureSize, kFirmwareDate));
static_assert(le::fits(kFirmwareDate, 2, kSerial));
static_assert(le::fits(kSerial, 4, kBlankMark));
static_assert(le::fits(kNotify, kNotifySize, kChipId));
static_assert(notify::kButton < kNotifySize);
static_assert(le::fits(kChipId, 2, kSize));

}  // namespace volkit::chipinfo
