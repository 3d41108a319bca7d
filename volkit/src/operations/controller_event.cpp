// What changed on one controller since the last look: its record now against
// its baseline record, the SATA errors it reports, and the array settings
// against the values seen before.
#include "records/controller_event.h"

#include <cstring>

#include "operations/controller_record.h"
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/mailbox.h"
#include "transport/trace.h"
#include "transport/transport.h"

namespace volkit {
namespace {

constexpr int kReadAttempts = 12;
constexpr int kChipIdOpenAttempts = 5;
constexpr std::uint32_t kChipIdOpenPauseMs = 300;
constexpr std::uint16_t kFirstChipId = 10;

bool sameDiskAt(const SataEntry& a, const SataEntry& b) {
    return std::memcmp(a.ModelName, b.ModelName, 40) == 0 &&
           std::memcmp(a.SerialNum, b.SerialNum, 20) == 0;
}

// The baseline record of the controller by chip id; -1 when none.
int baselineByChipId(std::uint16_t chipId) {
    if (chipId < kFirstChipId) return -1;
    for (int i = 0; i < kMaxControllers; ++i)
        if (g_BaselineInfo[i].ChipId == chipId) return i;
    return -1;
}

// A controller that came back with another chip id is known by a disk it
// holds: the first baseline record with the same disk on a port whose page 0
// is in use now. -1 when none.
int baselineByDisk(const CtrlInfo& now) {
    for (int i = 0; i < kMaxControllers; ++i) {
        const CtrlInfo& base = g_BaselineInfo[i];
        if (base.ChipId < kFirstChipId) continue;
        for (int k = 0; k < kPorts; ++k) {
            const SataEntry& s = base.Sata[k];
            if (now.Sata[k].Page0Kind != VOLKIT_PAGE_UNUSED &&
                (s.PortState == VOLKIT_PORT_FREE_DISK || s.PortState == VOLKIT_PORT_ARRAY_DISK) &&
                sameDiskAt(s, now.Sata[k]))
                return i;
        }
    }
    return -1;
}

// Puts the chip id of its baseline record back on the controller.
void restoreChipId(std::uint8_t ctrlIndex, std::uint16_t chipId) {
    ControllerLink link(ctrlIndex,
                        {.attempts = kChipIdOpenAttempts, .pauseMs = kChipIdOpenPauseMs});
    if (!link) return;
    if (setChipFeat(link.conversation(), chipId))
        trace("ControllerEvent: Set ChipID = %d success\n", chipId);
    else
        trace("ControllerEvent: Set ChipID = %d fail\n", chipId);
}

void sataErrors(std::uint8_t mask, EventList& events) {
    for (int p = 0; p < kPorts; ++p)
        if (mask & (1u << p)) events.add(VOLKIT_EVENT_SATA_ERROR, EventList::kUnset, p);
}

// A password as text for the trace: eight raw bytes, not terminated.
struct PasswordText {
    char text[9] = {};
    explicit PasswordText(const std::uint8_t* p) { std::memcpy(text, p, 8); }
};

// Rebuild priority, standby timer and password of every array against the
// previous values, which then take the new ones.
void settingsCheck(std::uint8_t ctrlIndex, EventList& events) {
    for (std::uint8_t r = 0; r < kPorts; ++r) {
        RaidEntry e;
        if (!queryRaidPortInfo(ctrlIndex, r, &e)) continue;
        if (e.RaidState != VOLKIT_RAID_PRESENT && e.RaidState != VOLKIT_RAID_RELEASED) continue;
        if (e.RebuildPriority != g_PreRebuildPriority[r]) {
            trace("RebuildPriority event at RAID[%d]\n", r);
            events.add(VOLKIT_EVENT_REBUILD_PRIORITY_CHANGED, r, EventList::kUnset);
            g_PreRebuildPriority[r] = e.RebuildPriority;
        }
        if (e.StandbyTimer != g_PreStandbyTimer[r]) {
            trace("StandbyTimer event at RAID[%d]\n", r);
            events.add(VOLKIT_EVENT_STANDBY_TIMER_CHANGED, r, EventList::kUnset);
            g_PreStandbyTimer[r] = e.StandbyTimer;
        }
        trace("tRaidPortInfo.Password = %s, port = %d\n", PasswordText(e.Password).text, r);
        trace("g_PrePassword[%d][0]   = %s, port = %d\n", r, PasswordText(g_PrePassword[r]).text,
              r);
        if (std::memcmp(e.Password, g_PrePassword[r], sizeof e.Password) != 0) {
            trace("Password event at RAID[%d]\n", r);
            events.add(VOLKIT_EVENT_PASSWORD_CHANGED, r, EventList::kUnset);
            std::memcpy(g_PrePassword[r], e.Password, sizeof e.Password);
        }
    }
}

void traceResult(const CtrlInfo& before, const CtrlInfo& now, const EventList& events) {
    trace("eventcount = %d\n", events.count());
    for (int r = 0; r < kPorts; ++r)
        trace("old Raid[%d].ModelName = %.40s, new Raid[%d].ModelName = %.40s\n", r,
              before.Raid[r].ModelName, r, now.Raid[r].ModelName);
    for (int p = 0; p < kPorts; ++p)
        trace("old Sata[%d].Page0RaidName = %.40s, new Sata[%d].Page0RaidName = %.40s\n", p,
              before.Sata[p].Page0RaidName, p, now.Sata[p].Page0RaidName);
    for (int i = 0; i < kMaxEvents; ++i) {
        const EventInfo& e = events.data()[i];
        trace("EventType[%d] = %d, DiskID[%d] = %d, RaidID[%d] = %d\n", i,
              static_cast<int>(e.EventType), i, e.DiskID, i, e.RaidID);
    }
}

}  // namespace
}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API uint8_t _ControllerEvent_(uint8_t ctrlIndex, CtrlInfo* previous,
                                                const uint8_t* notify, EventInfo* events8,
                                                uint8_t* eventCount) {
    if (ctrlIndex >= kMaxControllers || !previous || !notify || !events8 || !eventCount) return 0;
    // A record that cannot be read stays zero and so matches no baseline.
    CtrlInfo now;
    std::memset(&now, 0, sizeof now);
    for (int i = 0; i < kReadAttempts; ++i) {
        if (i > 0) sleepMs(1);
        if (queryControllerInfo(ctrlIndex, &now)) break;
    }
    trace("ChipID compare (old:%d, new:%d, parm:%d)\n", g_BaselineInfo[ctrlIndex].ChipId,
          now.ChipId, previous->ChipId);

    int b = baselineByChipId(now.ChipId);
    const bool otherChipId = b < 0;
    if (otherChipId) {
        b = baselineByDisk(now);
        if (b < 0) return 0;
        now.ChipId = g_BaselineInfo[b].ChipId;
    }
    CtrlInfo before;
    std::memcpy(&before, &g_BaselineInfo[b], sizeof before);
    std::memcpy(&g_BaselineInfo[b], &now, sizeof now);
    if (otherChipId) restoreChipId(ctrlIndex, now.ChipId);

    EventList events(events8, ctrlIndex);
    const std::uint8_t kind = notify[0];
    const std::uint8_t errorMask = notify[1];
    if (kind == VOLKIT_NOTIFY_SATA_ERROR) {
        sataErrors(errorMask, events);
    } else {
        compareControllers(before, now, events);
        if (kind == VOLKIT_NOTIFY_CHANGED_ERROR) {
            trace("!!!SATA_ERROR_AND_PORT_CHANGED!!!\n");
            sataErrors(errorMask, events);
        } else if (kind == VOLKIT_NOTIFY_PORT_CHANGED) {
            trace("!!!RAID_PORT_CHANGED!!!\n");
        }
        if (kind == VOLKIT_NOTIFY_PORT_CHANGED || kind == VOLKIT_NOTIFY_CHANGED_ERROR)
            settingsCheck(ctrlIndex, events);
    }

    *eventCount = events.count();
    std::memcpy(previous, &before, sizeof before);
    g_FirstChangeLatch = 1;
    traceResult(before, now, events);
    return events.count();
}
