// The controller's encryption-key record: 64 bytes kept twice in its key
// area, at offsets 0 and 64.
#pragma once

#include <cstdint>

#include "transport/commands.h"

namespace volkit {

namespace keyrec {
inline constexpr std::size_t kCrc = 0;
inline constexpr std::size_t kOpt = 4;
inline constexpr std::size_t kPid = 28;
inline constexpr std::size_t kKey = 32;
inline constexpr std::uint8_t kPresent = 0x20;
inline constexpr std::uint8_t kModeOne = 0x10;
inline constexpr std::uint8_t kSecondCopy = 0x40;
inline constexpr std::uint8_t kWritten = 0x02;
}  // namespace keyrec

// Checksum of a record: CRC-32 (MSB first, polynomial 0x04C11DB7, seeded
// like the sector check word, no final XOR) over bytes 63 down to 4.
std::uint32_t keyRecordCrc(const std::uint8_t (&record)[kKeyRecordSize]);

}  // namespace volkit
