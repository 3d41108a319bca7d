// The configuration table that creates and deletes arrays and adds and
// removes spares: 20 disk entries of 16 bytes, then 5 array entries of 32.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/commands.h"
#include "volkit.h"

namespace volkit {

inline constexpr std::size_t kConfigDisks = 20;
inline constexpr std::size_t kConfigArrays = 5;
inline constexpr std::size_t kDiskEntrySize = 16;
inline constexpr std::size_t kArrayEntrySize = 32;
inline constexpr std::size_t kArrayEntriesAt = kConfigDisks * kDiskEntrySize;
static_assert(kArrayEntriesAt + kConfigArrays * kArrayEntrySize == kBlockSize);

// Operation codes of the disk entries; the controller firmware gives them
// their meaning.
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
inline constexpr std::uint8_t kRemoveSpare = 0xC8;
}  // namespace opr

inline constexpr std::uint8_t kLevelClone = 4;
inline constexpr std::uint8_t kLevelRaid1 = 1;
inline constexpr std::uint8_t kLevelRaid10 = 6;
inline constexpr std::uint8_t kRoleSpare = 2;
inline constexpr std::uint8_t kSpareIndex = 15;
// RaidState of Raid[0] after which free and member disks are released anew.
inline constexpr std::uint8_t kRaidStateRelease = 0x81;

// One disk entry as it travels.
struct ConfigDisk {
    std::uint8_t Opr = 0;
    std::uint8_t GroupID = 0;
    std::uint8_t Index = 0;
    std::uint8_t SataPort = 0;
    std::uint8_t SataPage = 0;
    std::uint16_t DiskFlag = 0;
    std::uint32_t SegBase = 0;
    std::uint32_t SegSize = 0;
};

// A table ready to send, with what the sender needs besides the bytes.
struct RaidConfigPlan {
    std::uint8_t table[kBlockSize] = {};
    std::uint8_t apply = 0;                      // the configuration flag it goes out with
    std::size_t diskEntries = 0;                 // disk entries used, from the start
    std::size_t firstEntry[kConfigArrays] = {};  // first disk entry of each listed array
};

// Builds the table of ConfigRaid for mode 1 (create), 2 (delete) or any
// other mode (no entries) from the caller's lists and the controller's
// current record. False, with plan unspecified, when the request needs more
// than 5 arrays or 20 disk entries: nothing is then to be sent.
bool buildRaidConfig(const CtrlInfo& ctrl, std::uint8_t mode, const CreateRaidVol* list,
                     std::uint8_t count, const CreateRaidVol* secondList, std::uint8_t secondCount,
                     RaidConfigPlan& plan);

// Builds the table of SetSpareDisk. False when count is above 20.
bool buildSpareConfig(const SpareDiskEntry* list, std::uint8_t count, std::uint8_t groupId,
                      std::uint8_t mode, RaidConfigPlan& plan);

// Entry access on a 480-byte table.
ConfigDisk readConfigDisk(const std::uint8_t* table, std::size_t i);
void writeConfigDisk(std::uint8_t* table, std::size_t i, const ConfigDisk& e);

}  // namespace volkit
