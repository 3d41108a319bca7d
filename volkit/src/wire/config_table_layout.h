// The configuration table (480 bytes) that creates and deletes arrays and
// adds and removes spares: kDiskEntries disk entries, then kArrayEntries
// array entries. Names follow the library's ConfigDisk and CreateRaidVol.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/le.h"

namespace volkit::cfgtable {

inline constexpr std::size_t kSize = 480;

inline constexpr std::size_t kDiskEntries = 20;
inline constexpr std::size_t kDiskEntrySize = 16;
inline constexpr std::size_t kArrayEntries = 5;
inline constexpr std::size_t kArrayEntrySize = 32;
inline constexpr std::size_t kArrayEntriesAt = kDiskEntries * kDiskEntrySize;

constexpr std::size_t diskEntry(std::size_t i) { return kDiskEntrySize * i; }
constexpr std::size_t arrayEntry(std::size_t g) { return kArrayEntriesAt + kArrayEntrySize * g; }

// Within one disk entry.
namespace disk {
inline constexpr std::size_t kOpr = 0;  // one of opr::*
inline constexpr std::size_t kGroupId = 1;
inline constexpr std::size_t kIndex = 2;  // member index, 15 for a spare
inline constexpr std::size_t kSataPort = 4;
inline constexpr std::size_t kSataPage = 5;
inline constexpr std::size_t kDiskFlag = 6;  // u16
inline constexpr std::size_t kSegBase = 8;   // u32
inline constexpr std::size_t kSegSize = 12;  // u32
// kDiskFlag bits.
inline constexpr std::uint16_t kFlagOption = 0x0001;  // the entry's array takes an option value
inline constexpr std::uint16_t kFlagSpare = 0x0002;
static_assert(le::fits(kDiskFlag, 2, kSegBase));
static_assert(le::fits(kSegSize, 4, kDiskEntrySize));
}  // namespace disk

// Within one array entry.
namespace array {
inline constexpr std::size_t kValid = 0;  // 1 for an entry in use
inline constexpr std::size_t kRaidLevel = 1;
inline constexpr std::size_t kMemberCount = 2;
inline constexpr std::size_t kArrayOption = 3;  // 1 with an option value
inline constexpr std::size_t kSataNamePort = 4;
inline constexpr std::size_t kSataNamePage = 5;
inline constexpr std::size_t kFlags = 6;         // u16
inline constexpr std::size_t kOptionValue = 10;  // u16
inline constexpr std::size_t kCapacity = 12;     // u32
inline constexpr std::size_t kArrayTag = 24;
inline constexpr std::size_t kArrayTagSize = 8;
// kFlags values.
inline constexpr std::uint16_t kFlagsOption = 0x00A1;  // the entry carries an option value
inline constexpr std::uint16_t kFlagBlank = 0x0004;    // made on a blank controller
static_assert(le::fits(kFlags, 2, kOptionValue));
static_assert(le::fits(kOptionValue, 2, kCapacity));
static_assert(le::fits(kCapacity, 4, kArrayTag));
static_assert(le::fits(kArrayTag, kArrayTagSize, kArrayEntrySize));
}  // namespace array

// Operation codes of the disk entries; the controller firmware gives them
// their meaning. The option forms serve arrays made with an option value.
namespace opr {
inline constexpr std::uint8_t kCreate = 0xF4;
inline constexpr std::uint8_t kCreateOption = 0xB5;
inline constexpr std::uint8_t kCreateSpare = 0x04;
inline constexpr std::uint8_t kSecondList = 0x48;
inline constexpr std::uint8_t kSecondListOption = 0x09;
inline constexpr std::uint8_t kDelete = 0xD8;
inline constexpr std::uint8_t kDeleteMirror = 0x98;
inline constexpr std::uint8_t kDeleteOption = 0x99;
inline constexpr std::uint8_t kRelease = 0x90;
inline constexpr std::uint8_t kAddSpare = 0x92;
inline constexpr std::uint8_t kAddSpareOption = 0x93;
inline constexpr std::uint8_t kRemoveSpare = 0xC8;
inline constexpr std::uint8_t kRemoveSpareOption = 0xC9;
}  // namespace opr

static_assert(arrayEntry(kArrayEntries) == kSize);

}  // namespace volkit::cfgtable
