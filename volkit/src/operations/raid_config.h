// The configuration table that creates and deletes arrays and adds and
// removes spares, laid out as wire/config_table_layout.h says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/commands.h"
#include "volkit.h"
#include "wire/config_table_layout.h"

namespace volkit {

// MemberRole of a spare in CreateRaidVol.
inline constexpr std::uint8_t kRoleSpare = 2;
// A spare's member index in a disk entry: the index of no member, which the
// records also report as no rebuild target.
inline constexpr std::uint8_t kSpareIndex = VOLKIT_REBUILD_TARGET_NONE;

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
    std::uint8_t table[cfgtable::kSize] = {};
    std::uint8_t apply = 0;       // the configuration flag it goes out with
    std::size_t diskEntries = 0;  // disk entries used, from the start
    std::size_t firstEntry[cfgtable::kArrayEntries] = {};  // first disk entry of each listed array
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

// Entry access on a configuration table.
ConfigDisk readConfigDisk(const std::uint8_t* table, std::size_t i);
void writeConfigDisk(std::uint8_t* table, std::size_t i, const ConfigDisk& e);

}  // namespace volkit
