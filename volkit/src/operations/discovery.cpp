// Finding every controller behind drives 0-15: chip ids, controller indexes,
// the controller table and the baseline for change detection.
#include <cstdio>
#include <cstring>

#include "operations/controller_record.h"
#include "platform/drive.h"
#include "platform/pass_lock.h"
#include "records/quiet_drives.h"
#include "records/records.h"
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/mailbox.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/array_summary_layout.h"
#include "wire/chip_info_layout.h"

using namespace volkit;

namespace {

// Each MailboxSession gets this many tries.
constexpr int kSaveAttempts = 5;
// Slot s is given chip id kFirstChipId + s; for example, slot 3 gets 13.
constexpr std::uint16_t kFirstChipId = 10;

// Whether the handshake stays in place: the controller reports an array
// whose summary asks for it.
bool keepSectorDecision(const Conversation& c) {
    // A failed read means the handshake is not kept.
    std::uint8_t arrays[kAllRaidInfoSize];
    if (!getAllRaidInfo(c, arrays)) return false;
    for (int a = 0; a < 5; ++a) {
        const std::uint8_t* s = arrays + kArraySummarySize * a;
        // The first of the five summaries that is present and has a zero kAsDrive byte decides the
        // result.
        if ((s[arraysum::kPresent] & 1) && s[arraysum::kAsDrive] == 0) return true;
    }
    return false;
}

// What a probe found, for leaving drives without a controller alone.
void noteProbe(int n, const MailboxSession& mb) {
    // Answered drives and drives with no controller are recorded for the quiet-drive list; any
    // other session state is not noted.
    if (mb.state() == MailboxSession::State::Answered)
        quietDrives().answered(n);
    else if (mb.state() == MailboxSession::State::NoAnswer || mb.sectorRefused())
        quietDrives().foundNoController(n);
}

// Pass 1: every answering controller back to chip id 1.
void resetChipIds() {
    // Walks drive numbers 0 to kMaxDrives - 1, skipping those the quiet-drive list marks.
    for (int n = 0; n < kMaxDrives; ++n) {
        if (quietDrives().skip(n)) continue;
        DrivePtr d = openDrive(n);
        if (!d) continue;
        const std::string path = drivePathOf(n);
        trace("\nOpen handle success-pass1 (%s)\n", path.c_str());
        std::uint8_t chip[kChipInfoSize];
        MailboxSession mb(*d, kSaveAttempts, chip);
        noteProbe(n, mb);
        if (mb.state() == MailboxSession::State::Unusable) continue;
        if (mb.state() == MailboxSession::State::NoAnswer) {
            trace("Handshake fail -- check next\n");
            continue;
        }
        trace("Handshake success!\n");
        // Chip id 1 marks a controller as unassigned, so pass 2 hands it a slot; a controller
        // where this fails keeps its old id.
        if (setChipFeat(mb.conversation(), 1))
            trace("HERE#0: Set chip id to %d success!\n", 1);
        else
            trace("HERE#0: Set chip id to %d fail!\n", 1);
        if (keepSectorDecision(mb.conversation())) mb.keepSector();
    }
}

// Per-pass tables indexed by controller index, published to the globals only after pass 2 ends.
struct PassTables {
    ChipIdSlot slot[kMaxControllers] = {};
    std::uint32_t inUse[kMaxControllers] = {};
    std::uint32_t serial[kMaxControllers] = {};
};

// A later in-use duplicate is bumped by one. For example, serials 5, 5, 5 become 5, 6, 6 after i =
// 0, then 5, 6, 7 after i = 1.
void makeSerialsUnique(PassTables& t) {
    for (int i = 0; i < kMaxControllers; ++i)
        for (int j = i + 1; j < kMaxControllers; ++j)
            if (t.inUse[i] && t.inUse[j] && t.serial[i] == t.serial[j]) ++t.serial[j];
}

// Pass 2: chip ids and indexes handed out, controllers registered.
void registerControllers(PassTables& t) {
    // Counts registrations in drive order; each CtrlDrive entry stores the count reached when it
    // was registered.
    std::uint8_t ordinal = 0;
    for (int n = 0; n < kMaxDrives; ++n) {
        if (quietDrives().skip(n)) continue;
        DrivePtr d = openDrive(n);
        if (!d) continue;
        const std::string path = drivePathOf(n);
        trace("Open handle success-pass2 (%s)\n", path.c_str());
        std::uint8_t chip[kChipInfoSize];
        MailboxSession mb(*d, kSaveAttempts, chip);
        noteProbe(n, mb);
        if (mb.state() == MailboxSession::State::Unusable) continue;
        if (mb.state() == MailboxSession::State::NoAnswer) {
            trace("Handshake fail-2!\n");
            continue;
        }
        trace("Handshake success-2!\n");
        const std::uint32_t lock = mb.lockSector();
        const Conversation& talk = mb.conversation();
        if (keepSectorDecision(talk)) mb.keepSector();
        const std::uint16_t c = chipIdOf(chip);
        trace("HERE#1: tGetChipInfo.ChipID = %d\n", c);

        int index = -1;
        std::uint16_t chipId = 0;
        // Both branches take the first slot not yet used in this pass. The first branch also
        // clears that slot's ConfigRaid mark. The new id comes from the slot table.
        if (c == 0 || c == 1) {
            for (int s = 0; s < kMaxControllers && index < 0; ++s) {
                // A slot marked by a configuration is handed back to the
                // controller that lost its id, unless this pass already gave
                // it to one that kept its id: two controllers must never
                // share an index.
                if (g_stChipIdSlot[s].ConfigRaid == 1 && !t.slot[s].Used) {
                    trace("HERE#2-0: g_stChipIdSlot[%d] -> ConfigRaid and Used = %d, %d\n", s, 1,
                          g_stChipIdSlot[s].Used);
                    g_stChipIdSlot[s].ConfigRaid = 0;
                    index = s;
                } else if (!t.slot[s].Used) {
                    trace("HERE#3: g_stChipIdSlot[%d].ChipID = %d\n", s, g_stChipIdSlot[s].ChipID);
                    index = s;
                }
            }
            if (index >= 0) {
                // Only this branch sets inUse and the serial for the slot.
                chipId = g_stChipIdSlot[index].ChipID;
                t.slot[index].Used = 1;
                t.slot[index].ChipID = chipId;
                t.inUse[index] = 1;
                t.serial[index] = serialOf(chip);
                trace("HERE#4: tSetChipFeat.ChipID = %d\n", chipId);
                if (setChipFeat(talk, chipId))
                    trace("HERE#5: Set chip id to %d success!\n", chipId);
                else
                    trace("HERE#5: Set chip id to %d fail!\n", chipId);
            }
        } else if (c >= kFirstChipId && c < kFirstChipId + kMaxControllers) {
            // Chip ids above 17 have no slot; indexing with them would run
            // past the tables.
            trace("HERE#6-0: tGetChipInfo.ChipID = %d\n", c);
            // A kept id maps straight to its slot; for example, chip id 13 gives index 3.
            index = c - kFirstChipId;
            chipId = c;
            t.slot[index].Used = 1;
            t.slot[index].ChipID = c;
        }

        if (index >= 0) {
            // Serials are re-checked after every registration, so a later duplicate is bumped at
            // once.
            makeSerialsUnique(t);
            trace("HERE#6-1: controller_id = %d\n", index);
            if (t.slot[index].Used) {
                trace("HERE#6-2: TRUE == aSerialKey\n");
                // The entry keeps the lock sector, ordinal, path and chip id that later opens by
                // controller index rely on.
                CtrlDriveEntry& cd = CtrlDrive[index];
                cd.nLockSector = lock;
                cd.Ordinal = ordinal;
                std::memset(cd.DrivePath, 0, sizeof cd.DrivePath);
                std::snprintf(cd.DrivePath, sizeof cd.DrivePath, "%s", path.c_str());
                cd.ChipId = chipId;
                CtrlInfo& info = g_CtrlInfo[index];
                info.ChipId = chipId;
                info.SlotMark = 0xFF;
                // readControllerRecord copies SlotMark and DrivePath from this entry into every
                // record it builds.
                std::memcpy(info.DrivePath, cd.DrivePath, sizeof info.DrivePath);
                ++ordinal;
            }
        }
        // Runs for every drive that answered, whether or not it was registered.
        mb.restore();
        trace("ctrl_count = %d\n", ordinal);
    }
}

// Baseline for change detection. False when the pass must end (a registered
// controller failed to report).
bool refreshBaseline(int i) {
    trace("HERE#8-0: g_stChipIdSlot[%d].Used = %d\n", i, g_stChipIdSlot[i].Used);
    // One hold on the drive for the record and the notification work after
    // it, traced as GetControllerInfo traces its own.
    const auto index = static_cast<std::uint8_t>(i);
    trace("GetControllerInfo enter (%s)\n", CtrlDrive[index].DrivePath);
    // One link serves both the record read and the notification work that follows it.
    ControllerLink link(index, {.operation = "GetControllerInfo", .floor = 0});
    if (!link || !readControllerRecord(link.conversation(), index, g_CtrlInfo[i])) {
        trace(
            "HERE#8-1: FALSE == GetControllerInfo(aSerialTable[i], "
            "&g_CtrlInfo[aSerialTable[i]])\n");
        return false;
    }
    const Conversation& c = link.conversation();
    if (FirstInit == 0) {
        // On the first pass the baseline starts at zero. If clearing every notify flag fails, the
        // baseline is left zeroed and the pass goes on.
        std::memset(&g_BaselineInfo[i], 0, sizeof g_BaselineInfo[i]);
        std::uint8_t all[kNotifyFlagsSize];
        std::memset(all, 0xFF, sizeof all);
        if (!clearNotifyFlag(c, all)) return true;
    } else {
        // On later passes the new record becomes the baseline unless chip info reports pending
        // SATA or RAID port changes. In that case the old baseline stays, so the change still
        // shows when _ControllerEvent_ compares. A failed chip-info read returns before any
        // baseline field is touched.
        g_TakeNew = 1;
        std::uint8_t chip[kChipInfoSize];
        if (!getChipInfo(c, chip)) return true;
        namespace notify = chipinfo::notify;
        const std::uint8_t* pending = chip + chipinfo::kNotify;
        const std::uint8_t n0 = pending[notify::kSataChanged], n4 = pending[notify::kRaidChanged];
        if (n0 & notify::kSataPortBits) {
            trace("HERE#9: SATA port changed = 0x%X\n", n0);
            g_TakeNew = 0;
        }
        if (n4 & notify::kRaidPortBits) {
            trace("HERE#9: RAID port changed = 0x%X\n", n4);
            g_TakeNew = 0;
        }
    }
    if (g_TakeNew == 1 || FirstInit == 0) g_BaselineInfo[i] = g_CtrlInfo[i];
    trace("HERE#10: g_CtrlInfo[%d].ChipId = %d\n", i, g_CtrlInfo[i].ChipId);
    // Even when the old baseline is kept, its chip id and path are refreshed, so lookup by chip id
    // finds it.
    g_BaselineInfo[i].ChipId = g_CtrlInfo[i].ChipId;
    std::memcpy(g_BaselineInfo[i].DrivePath, g_CtrlInfo[i].DrivePath,
                sizeof g_BaselineInfo[i].DrivePath);
    return true;
}

}  // namespace

extern "C" VOLKIT_API uint8_t _InitAllController_(CtrlInfo* table8) {
    if (!table8) return 0;
    trace("InitAllController enter\n");
    // Cleared every pass; only slots registered in this pass are filled again.
    std::memset(g_CtrlInfo, 0, sizeof g_CtrlInfo);
    PassTables t;
    // Previous-value tables, drive entries and chip-id slots are reset only before the first
    // completed pass.
    if (FirstInit == 0) {
        std::memset(CtrlDrive, 0, sizeof CtrlDrive);
        std::memset(g_PrePassword, 0, sizeof g_PrePassword);
        std::memset(g_PreRebuildPriority, 0, sizeof g_PreRebuildPriority);
        std::memset(g_PreStandbyTimer, 0, sizeof g_PreStandbyTimer);
        std::memset(g_stChipIdSlot, 0, sizeof g_stChipIdSlot);
        for (int s = 0; s < kMaxControllers; ++s) {
            g_stChipIdSlot[s].ChipID = static_cast<std::uint16_t>(kFirstChipId + s);
            trace("g_stChipIdSlot[%d].ChipID = %d\n", s, g_stChipIdSlot[s].ChipID);
        }
    }
    // Another process's pass must not hand out chip ids in the middle of ours.
    const PassLock passLock;
    // Failing to take the lock is only traced; the pass goes on.
    if (!passLock.held()) traceLock("Another discovery pass did not end: going on without it\n");
    // Drive numbers mean the devices they name now, for this pass and the
    // operations that follow it.
    driveBackend().resolve();
    // Every drive is probed when probeEveryDrive asks for it or a rescan was requested.
    quietDrives().beginPass(driveBackend(), probeEveryDrive() || g_RescanRequest == 1);

    // Pass 1 runs on the first pass or when no configuration is flagged. Otherwise controllers
    // keep their ids, and pass 2 maps ids from kFirstChipId upward directly to their slots.
    if (FirstInit == 0 || g_ConfigRaid == 0) resetChipIds();
    trace("All scan (FirstInit=%d) (DoScan=%d)\n", FirstInit, DoScan);
    registerControllers(t);

    int used = 0;
    for (int s = 0; s < kMaxControllers; ++s) {
        // ConfigRaid marks last for one pass only.
        g_stChipIdSlot[s].ConfigRaid = 0;
        if (t.slot[s].Used) {
            ++used;
            trace("HERE#6-3: tChipIdSlot[%d].Used == %d\n", s, t.slot[s].Used);
        }
    }
    std::memcpy(CtrlInUse, t.inUse, sizeof CtrlInUse);
    std::memcpy(CtrlSerial, t.serial, sizeof CtrlSerial);
    for (int s = 0; s < kMaxControllers; ++s) {
        g_stChipIdSlot[s].Used = t.slot[s].Used;
        trace("HERE#7: g_stChipIdSlot[%d].Used = %d\n", s, g_stChipIdSlot[s].Used);
    }

    for (int i = 0; i < kMaxControllers; ++i) {
        if (!g_stChipIdSlot[i].Used) continue;
        // A failed baseline returns 0 at once. FirstInit is left unchanged, endPass is skipped and
        // table8 is not written, while the slot and serial tables already hold this pass's values.
        if (!refreshBaseline(i)) return 0;
    }

    quietDrives().endPass(driveBackend());
    std::memcpy(table8, g_CtrlInfo, sizeof g_CtrlInfo);
    // Once FirstInit is nonzero, rememberSettings stops recording and refreshBaseline takes its
    // later-pass branch.
    ++FirstInit;
    g_ConfigRaid = 0;
    trace("HERE#11: g_ConfigRaid = %d\n", g_ConfigRaid);
    if (g_RescanRequest == 1) g_RescanRequest = 0;
    // The count is the number of slots used in this pass.
    g_ControllerCount = static_cast<std::uint8_t>(used);
    trace("InitAllController exit (controller=%d)\n", g_ControllerCount);
    return g_ControllerCount;
}

// Returns 0 when found and 1 when not; ctrlIndex is written only when it is non-null.
extern "C" VOLKIT_API uint8_t _ControllerSerialNum2Id_(uint8_t serial, uint8_t* ctrlIndex) {
    for (std::uint8_t i = 0; i < kMaxControllers; ++i) {
        if (CtrlInUse[i] && CtrlSerial[i] == serial) {
            if (ctrlIndex) *ctrlIndex = i;
            return 0;
        }
    }
    return 1;
}

extern "C" VOLKIT_API void _ShowControllerIndex_(void) {
    // Lists the serials of controllers marked in use by the last pass.
    for (int i = 0; i < kMaxControllers; ++i)
        if (CtrlInUse[i]) traceAlways("\n csn(Controller SerialNumber)=%d <--\n", CtrlSerial[i]);
}
