// The flash access block (480 bytes): one serial-flash instruction on one
// bank, with its data; the controller's answer replaces it in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/le.h"

namespace volkit::flashblock {

inline constexpr std::size_t kSize = 480;

inline constexpr std::size_t kMode = 0;  // kModeData or kModeNoData
inline constexpr std::size_t kSelector = 1;
inline constexpr std::size_t kOpcode = 2;  // the serial-flash instruction
inline constexpr std::size_t kBank = 3;
inline constexpr std::size_t kWriteEnable = 4;   // 1: kPrefixOpcode is sent first
inline constexpr std::size_t kPrefixOpcode = 6;  // the write-enable instruction
inline constexpr std::size_t kLength = 10;       // u16: data bytes
inline constexpr std::size_t kAddress = 12;      // u32
inline constexpr std::size_t kData = 16;
inline constexpr std::size_t kDataSize = kSize - kData;

inline constexpr std::uint8_t kModeNoData = 0x31;
inline constexpr std::uint8_t kModeData = 0x33;           // the block carries a data buffer
inline constexpr std::uint8_t kWriteEnableOpcode = 0x06;  // at kPrefixOpcode

// One operation: the mode, selector and instruction the controller takes
// together, and whether it sends the write-enable instruction first.
struct Operation {
    std::uint8_t mode, selector, opcode;
    bool writeEnable;
};
namespace op {
inline constexpr Operation kWriteStatus{kModeNoData, 0x04, 0x01, true};
inline constexpr Operation kReadStatus{kModeNoData, 0x08, 0x05, false};
inline constexpr Operation kErase{kModeNoData, 0x00, 0xC7, true};
inline constexpr Operation kProgram{kModeData, 0xE5, 0x02, true};
inline constexpr Operation kRead{kModeData, 0xE9, 0x03, false};
}  // namespace op

// The serial flash behind the block: the status register's busy bit, and
// the page a program stays within.
inline constexpr std::uint8_t kStatusBusy = 0x01;
inline constexpr std::size_t kPageSize = 256;

static_assert(le::fits(kLength, 2, kAddress));
static_assert(le::fits(kAddress, 4, kData));

}  // namespace volkit::flashblock
