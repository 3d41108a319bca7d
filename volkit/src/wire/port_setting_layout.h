// The RAID port settings block (80 bytes): one change to an array's model
// name, password, rebuild priority or standby timer, chosen by kCode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/le.h"

namespace volkit::portsetting {

inline constexpr std::size_t kSize = 80;

inline constexpr std::size_t kRaidPort = 0;
inline constexpr std::size_t kCode = 1;   // code::* bits
inline constexpr std::size_t kModel = 4;  // NUL-padded text
inline constexpr std::size_t kModelSize = 40;
inline constexpr std::size_t kSecondName = 44;  // NUL-padded text
inline constexpr std::size_t kSecondNameSize = 24;
inline constexpr std::size_t kPassword = 68;
inline constexpr std::size_t kPasswordSize = 8;
inline constexpr std::size_t kRebuildPriority = 76;  // u16: the priority bits in the high byte
inline constexpr std::size_t kStandbyTimer = 78;     // u16

// The kCode bits: which settings the block changes.
namespace code {
inline constexpr std::uint8_t kModelName = 0x01;  // kModel and kSecondName
inline constexpr std::uint8_t kPassword = 0x02;
inline constexpr std::uint8_t kRebuildPriority = 0x04;
inline constexpr std::uint8_t kStandbyTimer = 0x08;
inline constexpr std::uint8_t kAll = kModelName | kPassword | kRebuildPriority | kStandbyTimer;
}  // namespace code

static_assert(le::fits(kModel, kModelSize, kSecondName));
static_assert(le::fits(kSecondName, kSecondNameSize, kPassword));
static_assert(le::fits(kPassword, kPasswordSize, kRebuildPriority));
static_assert(le::fits(kRebuildPriority, 2, kStandbyTimer));
static_assert(le::fits(kStandbyTimer, 2, kSize));

}  // namespace volkit::portsetting
