// How the screens and the command-line tool show the records' values: one
// place for each format.
#pragma once

#include <volkit.h>

#include <QString>
#include <cstdint>

namespace mervix {

// Capacities count units of 32 MiB; shown as gigabytes with two decimals
// and "GB": 32 units "1.00GB", 33 "1.03GB".
QString capacityText(std::uint64_t units);

// "RAID 0", "RAID 1", "JBOD", "RAID 3", "CLONE", "RAID 5"; a RAID 1 of four
// members is "RAID 10"; an unknown level is empty.
QString levelName(std::uint8_t level, std::uint8_t memberCount);
inline QString levelName(const RaidEntry& a) { return levelName(a.RaidLevel, a.MemberCount); }

// The localised name of a RaidStatus (VOLKIT_STATUS_BROKEN to
// VOLKIT_STATUS_EXPANSION); empty for other codes.
QString stateName(std::uint8_t status);

// Broken and degraded arrays are shown in red.
inline bool isAlarmState(std::uint8_t status) { return status <= VOLKIT_STATUS_DEGRADED; }

// RebuildProgress as a percentage of Capacity, 0 when the capacity is 0,
// never above 100.
std::uint32_t rebuildPercent(const RaidEntry& a);

// The state name, with "(NN%)" while the array rebuilds.
QString stateText(const RaidEntry& a);

// The language's disk prefix (DAS_DISK, "D" in English) and the port number
// from 1: the disk's name on every screen, so that one disk never shows two
// prefixes.
QString diskNumber(int port);

// "Device" in the user's language (DAS_P3LB3) and the device index from 1, as
// the log names it.
QString deviceName(int index);

// The firmware as the Settings page shows it: "V0.", the version and the
// date code in upper-case hexadecimal, "V0.1A-2301".
QString firmwareVersionText(const FirmwareInfo& info);

}  // namespace mervix
