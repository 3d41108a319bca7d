/*
 * Formats record values for display: capacities from 32 MiB units, level and state names, rebuild
 * percentages, disk and device labels and firmware versions. Localised words are looked up through
 * tk::text keys.
 */
#include "display_format.h"

#include "toolkit/strings.h"

namespace mervix {

QString capacityText(std::uint64_t units) {
    // Exact for every 32-bit field value; 64 bits keep the hundredths of the
    // largest sums from overflowing.
    const std::uint64_t whole = units * 32 / 1024;
    // Worked for 33 units: 33*32 = 1056, whole = 1056/1024 = 1, 105600/1024 = 103 truncated, and
    // 103 % 100 = 3, giving "1.03GB". Values are truncated, not rounded.
    const std::uint64_t hundredths = (units * 32 * 100 / 1024) % 100;
    return QString::number(whole) + QLatin1Char('.') +
           QStringLiteral("%1").arg(hundredths, 2, 10, QLatin1Char('0')) + QStringLiteral("GB");
}

QString levelName(std::uint8_t level, std::uint8_t memberCount) {
    switch (level) {
        case VOLKIT_LEVEL_RAID0:
            return QStringLiteral("RAID 0");
        case VOLKIT_LEVEL_RAID1:
            return memberCount == 4 ? QStringLiteral("RAID 10") : QStringLiteral("RAID 1");
        case VOLKIT_LEVEL_JBOD:
            return QStringLiteral("JBOD");
        case VOLKIT_LEVEL_RAID3:
            return QStringLiteral("RAID 3");
        case VOLKIT_LEVEL_CLONE:
            return QStringLiteral("CLONE");
        case VOLKIT_LEVEL_RAID5:
            return QStringLiteral("RAID 5");
        default:
            return {};
    }
}

QString stateName(std::uint8_t status) {
    // By RaidStatus, from VOLKIT_STATUS_BROKEN to VOLKIT_STATUS_EXPANSION.
    static const char* const keys[] = {"RAID_STATE_BROKEN", "RAID_STATE_DEGRADE",
                                       "RAID_STATE_REBUILDING", "RAID_STATE_NORMAL",
                                       "RAID_STATE_EXPANSION"};
    // The index relies on status codes running from 0 to VOLKIT_STATUS_EXPANSION in the keys'
    // order. A larger code returns empty instead of reading past the array.
    return status <= VOLKIT_STATUS_EXPANSION ? tk::text(keys[status]) : QString();
}

std::uint32_t rebuildPercent(const RaidEntry& a) {
    if (a.Capacity == 0) return 0;
    // Widened before multiplying so that RebuildProgress * 100 cannot overflow 32 bits; progress
    // 50 of capacity 200 gives 25. A progress above the capacity is capped at 100.
    const std::uint64_t percent = std::uint64_t{a.RebuildProgress} * 100 / a.Capacity;
    return percent > 100 ? 100 : static_cast<std::uint32_t>(percent);
}

QString stateText(const RaidEntry& a) {
    QString text = stateName(a.RaidStatus);
    if (a.RaidStatus == VOLKIT_STATUS_REBUILDING)
        text += QLatin1Char('(') + QString::number(rebuildPercent(a)) + QStringLiteral("%)");
    return text;
}

QString diskNumber(int port) { return tk::text("DAS_DISK") + QString::number(port + 1); }

QString deviceName(int index) {
    return tk::text("DAS_P3LB3") + QLatin1Char(' ') + QString::number(index + 1);
}

QString firmwareVersionText(const FirmwareInfo& info) {
    return QStringLiteral("V0.") + QString::number(info.FirmwareVersion, 16).toUpper() +
           QLatin1Char('-') + QString::number(info.FirmwareDateCode, 16).toUpper();
}

}  // namespace mervix
