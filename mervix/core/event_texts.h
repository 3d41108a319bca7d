// The localised texts that monitoring joins into log entries.
#pragma once

#include <QString>

namespace mervix {

struct EventTexts {
    QString device;        // DAS_P3LB3, "Device"
    QString info;          // DAS_INFO, the type of an information entry
    QString warning;       // DAS_WARNING, the type of a warning entry
    QString diskPlugin;    // DAS_LOG_DISK_PLUGIN
    QString diskUnplug;    // DAS_LOG_DISK_UNPLUG
    QString raidDeleted;   // DAS_LOG_RAID_DEL
    QString raidCreated;   // DAS_LOG_RAID_CREAT
    QString raidRebuilt;   // DAS_LOG_RAID_REBUILD
    QString raidBroken;    // DAS_LOG_RAID_BROKE
    QString raidDegraded;  // DAS_LOG_RAID_DEGRADE
    // The status suffix of an inserted disk's array, by RaidStatus
    // VOLKIT_STATUS_BROKEN to VOLKIT_STATUS_NORMAL.
    QString inBroken;      // DAS_LOG_IN_BROKEN
    QString inDegraded;    // DAS_LOG_IN_DEGRADE
    QString inRebuilding;  // DAS_LOG_IN_REBUILDING
    QString inNormal;      // DAS_LOG_IN_NORMAL

    // The texts of the loaded string table.
    static EventTexts fromStringTable();
};

}  // namespace mervix
