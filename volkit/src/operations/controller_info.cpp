// The controller, SATA port and RAID port records, and the rebuild progress.
#include <cstring>

#include "operations/controller_record.h"
#include "records/records.h"
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/trace.h"
#include "volkit.h"

namespace volkit {
namespace {

// Records happen only while FirstInit is 0, that is, before any discovery pass has completed;
// later reads leave the previous-value tables to settingsCheck in the controller event code, which
// updates them itself.
void rememberSettings(int port, const RaidEntry& e) {
    if (FirstInit != 0) return;
    std::memcpy(g_PrePassword[port], e.Password, sizeof e.Password);
    g_PreRebuildPriority[port] = e.RebuildPriority;
    g_PreStandbyTimer[port] = e.StandbyTimer;
}

// Port p's record starts at kDiskRecordSize * p; for example, port 2 starts two records in. The
// caller must keep port below kPorts.
std::span<const std::uint8_t, kDiskRecordSize> diskRecord(const std::uint8_t* all, int port) {
    return std::span<const std::uint8_t, kDiskRecordSize>(all + kDiskRecordSize * port,
                                                          kDiskRecordSize);
}

}  // namespace

bool readControllerRecord(const Conversation& c, std::uint8_t ctrlIndex, CtrlInfo& out) {
    if (c.lockSector() < kLockFloor) {
        trace("nLockSector <= 27\n");
        return false;
    }
    // Every raw read goes into locals first, so any failure returns false before out is touched
    // and out keeps what it held.
    std::uint8_t disks[kAllSataInfoSize];
    std::uint8_t chip[kChipInfoSize];
    std::uint8_t ports[kPorts][kSataPortRecordSize];
    std::uint8_t raids[kPorts][kRaidPortRecordSize];
    if (!getAllSataInfo(c, disks)) {
        trace("_GetAllSataInfo(hHandle, nLockSector, g_SeqId, &tDiskInfo[0]) == FALSE\n");
        return false;
    }
    if (!getChipInfo(c, chip)) {
        trace("_GetChipInfo(hHandle, nLockSector, g_SeqId, &tChipInfo) == FALSE\n");
        return false;
    }
    for (std::uint8_t i = 0; i < kPorts; ++i) {
        if (!getSataPortInfo(c, i, ports[i])) {
            trace(
                "_GetSataPortInfo(hHandle, nLockSector, i, g_SeqId, &tSataPortInfo[i]) == "
                "FALSE\n");
            return false;
        }
    }
    for (std::uint8_t i = 0; i < kPorts; ++i) {
        if (!getRaidPortInfo(c, i, raids[i])) {
            trace("_GetRaidPortInfo(hHandle, nLockSector, i, g_SeqId, &tRaidPort[i]) == FALSE\n");
            return false;
        }
    }
    CtrlInfo rec;
    std::memset(&rec, 0, sizeof rec);
    // Each SATA entry combines that port's slice of the all-disks record with its own port record.
    for (int p = 0; p < kPorts; ++p) fillSataEntry(rec.Sata[p], diskRecord(disks, p), ports[p]);
    for (int r = 0; r < kPorts; ++r) {
        fillRaidEntry(rec.Raid[r], raids[r]);
        rememberSettings(r, rec.Raid[r]);
    }
    fillChipFields(rec, chip);
    trace("GetControllerInfo: tController.ChipId = %d\n", rec.ChipId);
    // SlotMark and DrivePath are not read from the controller but copied from the registration
    // entry for ctrlIndex; before registration they are whatever that entry holds.
    rec.SlotMark = g_CtrlInfo[ctrlIndex].SlotMark;
    std::memcpy(rec.DrivePath, g_CtrlInfo[ctrlIndex].DrivePath, sizeof rec.DrivePath);
    std::memcpy(&out, &rec, sizeof rec);
    trace("GetControllerInfo exit\n");
    return true;
}

bool readRaidPortEntry(const Conversation& c, std::uint8_t raidPort, RaidEntry& out) {
    std::uint8_t raid[kRaidPortRecordSize];
    if (!getRaidPortInfo(c, raidPort, raid)) return false;
    fillRaidEntry(out, raid);
    rememberSettings(raidPort, out);
    return true;
}

int queryControllerInfo(std::uint8_t ctrlIndex, CtrlInfo* info) {
    if (ctrlIndex >= kMaxControllers || !info) return 0;
    trace("GetControllerInfo enter (%s)\n", CtrlDrive[ctrlIndex].DrivePath);
    // Floor 0 leaves the lock-sector check to readControllerRecord, which applies kLockFloor
    // itself.
    ControllerLink link(ctrlIndex, {.operation = "GetControllerInfo", .floor = 0});
    return link && readControllerRecord(link.conversation(), ctrlIndex, *info) ? 1 : 0;
}

int queryRaidPortInfo(std::uint8_t ctrlIndex, std::uint8_t raidPort, RaidEntry* entry) {
    if (ctrlIndex >= kMaxControllers || raidPort >= kPorts || !entry) return 0;
    trace("GetRaidPortInfo enter (ctrlIndex = %d, portnum = %d, driveName = %s)\n", ctrlIndex,
          raidPort, CtrlDrive[ctrlIndex].DrivePath);
    // Reading a single RAID port asks for kLowLockFloor, not the full floor.
    ControllerLink link(ctrlIndex, {.floor = kLowLockFloor});
    if (!link || !readRaidPortEntry(link.conversation(), raidPort, *entry)) return 0;
    trace("GetRaidPortInfo exit\n");
    return 1;
}

}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _GetControllerInfo_(uint8_t ctrlIndex, CtrlInfo* info) {
    return queryControllerInfo(ctrlIndex, info);
}

extern "C" VOLKIT_API int _GetSataPortInfo_(uint8_t ctrlIndex, uint8_t sataPort, SataEntry* entry) {
    if (ctrlIndex >= kMaxControllers || sataPort >= kPorts || !entry) return 0;
    trace("GetSataPortInfo enter\n");
    ControllerLink link(ctrlIndex, {.operation = "GetSataPortInfo"});
    if (!link) return 0;
    std::uint8_t disks[kAllSataInfoSize];
    std::uint8_t port[kSataPortRecordSize];
    if (!getAllSataInfo(link.conversation(), disks) ||
        !getSataPortInfo(link.conversation(), sataPort, port))
        return 0;
    // The link is closed before decoding, because the two raw buffers hold everything
    // fillSataEntry needs.
    link.close();
    fillSataEntry(*entry, diskRecord(disks, sataPort), port);
    trace("GetSataPortInfo exit\n");
    return 1;
}

extern "C" VOLKIT_API int _GetRaidPortInfo_(uint8_t ctrlIndex, uint8_t raidPort, RaidEntry* entry) {
    return queryRaidPortInfo(ctrlIndex, raidPort, entry);
}

extern "C" VOLKIT_API uint32_t _GetRaidRebuildingPercentage_(uint8_t ctrlIndex, uint8_t raidPort) {
    trace("GetRaidRebuildingPercentage enter (ctrlIndex = %d, nRaidPort = %d)\n", ctrlIndex,
          raidPort);
    if (ctrlIndex >= kMaxControllers) return 0;
    // Up to three tries; a failed read tries again, and the first successful read ends the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        RaidEntry e;
        if (!queryRaidPortInfo(ctrlIndex, raidPort, &e)) continue;
        std::uint32_t total = e.Capacity;
        // A RAID 10 reads back as a RAID 1 of four members; it rebuilds one half.
        if (e.RaidLevel == VOLKIT_LEVEL_RAID1 && e.MemberCount == 4) total >>= 1;
        // Widening to 64 bits keeps progress * 100 from overflowing. A zero total on a later try
        // keeps whatever value is stored.
        if (total != 0)
            g_RebuildPercentage =
                static_cast<std::uint32_t>(std::uint64_t{e.RebuildProgress} * 100 / total);
        else if (attempt == 0)
            g_RebuildPercentage = 0;
        break;
    }
    trace("GetRaidRebuildingPercentage exit\n");
    // The stored global is returned, so when all three reads fail the result is the value left by
    // an earlier call.
    return g_RebuildPercentage;
}
