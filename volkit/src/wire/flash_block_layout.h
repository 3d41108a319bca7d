// The flash access block (480 bytes): one serial-flash instruction on one
// bank, with its data; the controller's answer replaces it in place.
#pragma once

#include <cstddef>

#include "wire/le.h"

namespace volkit::flashblock {

inline constexpr std::size_t kSize = 480;

inline constexpr std::size_t kMode = 0;  // 0x33 with a data buffer, else 0x31
inline constexpr std::size_t kSelector = 1;
inline constexpr std::size_t kOpcode = 2;  // the serial-flash instruction
inline constexpr std::size_t kBank = 3;
inline constexpr std::size_t kWriteEnable = 4;   // 1: kPrefixOpcode is sent first
inline constexpr std::size_t kPrefixOpcode = 6;  // the write-enable instruction
inline constexpr std::size_t kLength = 10;       // u16: data bytes
inline constexpr std::size_t kAddress = 12;      // u32
inline constexpr std::size_t kData = 16;
inline constexpr std::size_t kDataSize = kSize - kData;

static_assert(le::fits(kLength, 2, kAddress));
static_assert(le::fits(kAddress, 4, kData));

}  // namespace volkit::flashblock
