// The RAID port record (420 bytes): one array with its settings, rebuild
// state and up to five member blocks. Text fields are in ATA order unless
// said otherwise. Names follow the library's RaidEntry where it reads the
// field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/le.h"

namespace volkit::raidport {

inline constexpr std::size_t kSize = 420;

inline constexpr std::size_t kRaidPort = 0;  // u8: the RAID port number
inline constexpr std::size_t kAttrA = 1;     // RaidAttrA: 1 when the port holds an array
inline constexpr std::size_t kAttrB = 2;     // u16 RaidAttrB
inline constexpr std::size_t kModel = 4;     // ModelName: the array's name
inline constexpr std::size_t kModelSize = 40;
inline constexpr std::size_t kSerial = 44;  // SerialNum
inline constexpr std::size_t kSerialSize = 20;
inline constexpr std::size_t kCapacity = 64;          // u32, 32 MiB units
inline constexpr std::size_t kRaidState = 68;         // u8: 1 when the array is present
inline constexpr std::size_t kAttrC = 69;             // RaidAttrC: spares of the array
inline constexpr std::size_t kStatus = 70;            // RaidStatus
inline constexpr std::size_t kLevel = 84;             // RaidLevel
inline constexpr std::size_t kMemberCount = 85;       // MemberCount
inline constexpr std::size_t kFlags = 90;             // u16; bit 0 is RaidBit
inline constexpr std::size_t kAttrD = 92;             // RaidAttrD
inline constexpr std::size_t kRebuildTarget = 93;     // member index, 15 for none
inline constexpr std::size_t kAttrF = 94;             // u16 RaidAttrF: the option value
inline constexpr std::size_t kRebuildProgress = 96;   // u32, in size units
inline constexpr std::size_t kRebuildPriority = 101;  // priority bits, 0x40 highest
inline constexpr std::size_t kStandbyTimer = 102;     // u16
inline constexpr std::size_t kPassword = 124;
inline constexpr std::size_t kPasswordSize = 8;
inline constexpr std::size_t kMark = 132;        // RaidMark when kMarked
inline constexpr std::size_t kAttrG = 133;       // RaidAttrG
inline constexpr std::size_t kSecondName = 136;  // NUL-padded text
inline constexpr std::size_t kSecondNameSize = 24;
inline constexpr std::size_t kMembers = 164;  // kMemberSlots blocks of kMemberStride
inline constexpr std::size_t kMemberStride = 32;
inline constexpr std::size_t kMemberSlots = 5;

inline constexpr std::uint8_t kMarked = 4;

// Within one member block.
inline constexpr std::size_t kMemberAttrA = 0;  // u8: the member's state
inline constexpr std::size_t kMemberAttrB = 4;  // u8: the member's index
inline constexpr std::size_t kSataPage = 6;
inline constexpr std::size_t kSataPort = 7;
inline constexpr std::size_t kSegBase = 8;   // u32
inline constexpr std::size_t kSegSize = 12;  // u32

constexpr std::size_t member(std::size_t m) { return kMembers + kMemberStride * m; }

static_assert(le::fits(kAttrB, 2, kModel));
static_assert(le::fits(kModel, kModelSize, kSerial));
static_assert(le::fits(kSerial, kSerialSize, kCapacity));
static_assert(le::fits(kCapacity, 4, kRaidState));
static_assert(le::fits(kFlags, 2, kAttrD));
static_assert(le::fits(kAttrF, 2, kRebuildProgress));
static_assert(le::fits(kRebuildProgress, 4, kRebuildPriority));
static_assert(le::fits(kStandbyTimer, 2, kPassword));
static_assert(le::fits(kPassword, kPasswordSize, kMark));
static_assert(le::fits(kSecondName, kSecondNameSize, kMembers));
static_assert(le::fits(kSegSize, 4, kMemberStride));
static_assert(le::fits(member(kMemberSlots - 1), kMemberStride, kSize));

}  // namespace volkit::raidport
