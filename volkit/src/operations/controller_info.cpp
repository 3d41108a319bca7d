// The controller, SATA port and RAID port records, and the rebuild progress.
#include <cstring>

#include "records/records.h"
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_drive.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "volkit.h"

namespace volkit {
namespace {

void rememberSettings(int port, const RaidEntry& e) {
    if (FirstInit != 0) return;
    std::memcpy(g_PrePassword[port], e.Password, sizeof e.Password);
    g_PreRebuildPriority[port] = e.RebuildPriority;
    g_PreStandbyTimer[port] = e.StandbyTimer;
}

}  // namespace
}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _GetControllerInfo_(uint8_t ctrlIndex, CtrlInfo* info) {
    if (ctrlIndex >= kMaxControllers || !info) return 0;
    trace("GetControllerInfo enter (%s)\n", CtrlDrive[ctrlIndex].DrivePath);
    ControllerHandle c = openController(ctrlIndex, "GetControllerInfo", 0);
    if (!c) return 0;
    if (c.lock < 28) {
        trace("nLockSector <= 27\n");
        return 0;
    }
    Drive* d = c.drive.get();
    const std::uint32_t lock = c.lock;
    std::uint8_t disks[kAllSataInfoSize];
    std::uint8_t chip[kChipInfoSize];
    std::uint8_t ports[kPorts][kSataPortRecordSize];
    std::uint8_t raids[kPorts][kRaidPortRecordSize];
    if (!getAllSataInfo(*d, lock, g_SeqId, disks)) {
        trace("_GetAllSataInfo(hHandle, nLockSector, g_SeqId, &tDiskInfo[0]) == FALSE\n");
        return 0;
    }
    if (!getChipInfo(*d, lock, g_SeqId, chip)) {
        trace("_GetChipInfo(hHandle, nLockSector, g_SeqId, &tChipInfo) == FALSE\n");
        return 0;
    }
    for (std::uint8_t i = 0; i < kPorts; ++i) {
        if (!getSataPortInfo(*d, lock, i, g_SeqId, ports[i])) {
            trace(
                "_GetSataPortInfo(hHandle, nLockSector, i, g_SeqId, &tSataPortInfo[i]) == "
                "FALSE\n");
            return 0;
        }
    }
    for (std::uint8_t i = 0; i < kPorts; ++i) {
        if (!getRaidPortInfo(*d, lock, i, g_SeqId, raids[i])) {
            trace("_GetRaidPortInfo(hHandle, nLockSector, i, g_SeqId, &tRaidPort[i]) == FALSE\n");
            return 0;
        }
    }
    c.drive.reset();

    CtrlInfo rec;
    std::memset(&rec, 0, sizeof rec);
    for (int p = 0; p < kPorts; ++p)
        fillSataEntry(rec.Sata[p],
                      std::span<const std::uint8_t, kDiskRecordSize>(disks + kDiskRecordSize * p,
                                                                     kDiskRecordSize),
                      ports[p]);
    for (int r = 0; r < kPorts; ++r) {
        fillRaidEntry(rec.Raid[r], raids[r]);
        rememberSettings(r, rec.Raid[r]);
    }
    fillChipFields(rec, chip);
    trace("GetControllerInfo: tController.ChipId = %d\n", rec.ChipId);
    rec.SlotMark = g_CtrlInfo[ctrlIndex].SlotMark;
    std::memcpy(rec.DrivePath, g_CtrlInfo[ctrlIndex].DrivePath, sizeof rec.DrivePath);
    std::memcpy(info, &rec, sizeof rec);
    trace("GetControllerInfo exit\n");
    return 1;
}

extern "C" VOLKIT_API int _GetSataPortInfo_(uint8_t ctrlIndex, uint8_t sataPort, SataEntry* entry) {
    if (ctrlIndex >= kMaxControllers || sataPort >= kPorts || !entry) return 0;
    trace("GetSataPortInfo enter\n");
    ControllerHandle c = openController(ctrlIndex, "GetSataPortInfo");
    if (!c) return 0;
    std::uint8_t disks[kAllSataInfoSize];
    std::uint8_t port[kSataPortRecordSize];
    if (!getAllSataInfo(*c.drive, c.lock, g_SeqId, disks) ||
        !getSataPortInfo(*c.drive, c.lock, sataPort, g_SeqId, port))
        return 0;
    c.drive.reset();
    fillSataEntry(*entry,
                  std::span<const std::uint8_t, kDiskRecordSize>(disks + kDiskRecordSize * sataPort,
                                                                 kDiskRecordSize),
                  port);
    trace("GetSataPortInfo exit\n");
    return 1;
}

extern "C" VOLKIT_API int _GetRaidPortInfo_(uint8_t ctrlIndex, uint8_t raidPort, RaidEntry* entry) {
    if (ctrlIndex >= kMaxControllers || raidPort >= kPorts || !entry) return 0;
    trace("GetRaidPortInfo enter (ctrlIndex = %d, portnum = %d, driveName = %s)\n", ctrlIndex,
          raidPort, CtrlDrive[ctrlIndex].DrivePath);
    ControllerHandle c = openController(ctrlIndex, nullptr, 11);
    if (!c) return 0;
    std::uint8_t raid[kRaidPortRecordSize];
    if (!getRaidPortInfo(*c.drive, c.lock, raidPort, g_SeqId, raid)) return 0;
    c.drive.reset();
    fillRaidEntry(*entry, raid);
    rememberSettings(raidPort, *entry);
    trace("GetRaidPortInfo exit\n");
    return 1;
}

extern "C" VOLKIT_API uint32_t _GetRaidRebuildingPercentage_(uint8_t ctrlIndex, uint8_t raidPort) {
    trace("GetRaidRebuildingPercentage enter (ctrlIndex = %d, nRaidPort = %d)\n", ctrlIndex,
          raidPort);
    if (ctrlIndex >= kMaxControllers) return 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        RaidEntry e;
        if (!_GetRaidPortInfo_(ctrlIndex, raidPort, &e)) continue;
        std::uint32_t total = e.Capacity;
        if (e.RaidLevel == 1 && e.MemberCount == 4) total >>= 1;  // RAID 10 rebuilds one half
        if (total != 0)
            g_RebuildPercentage =
                static_cast<std::uint32_t>(std::uint64_t{e.RebuildProgress} * 100 / total);
        else if (attempt == 0)
            g_RebuildPercentage = 0;
        break;
    }
    trace("GetRaidRebuildingPercentage exit\n");
    return g_RebuildPercentage;
}
