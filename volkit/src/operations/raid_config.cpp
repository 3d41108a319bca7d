// Creating and deleting arrays: one configuration table per request, sent
// in a single command, with the controller's chip-id slot marked so that the
// next discovery pass keeps its index.
#include "operations/raid_config.h"

#include <cstring>

#include "operations/controller_record.h"
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/le.h"

namespace volkit {
namespace {

namespace opr = cfgtable::opr;
namespace de = cfgtable::disk;
namespace ae = cfgtable::array;

// Modes the caller may pass. Any other value builds an empty table that is still sent.
constexpr std::uint8_t kModeCreate = 1;
constexpr std::uint8_t kModeDelete = 2;
// Number of attempts to read the controller record, with a 1 ms pause before each retry.
constexpr int kInfoAttempts = 3;

// Appends disk entries while they fit.
class DiskList {
public:
    // Counts through plan.diskEntries, so the plan always holds the next free index. add refuses
    // once kDiskEntries is reached, and the builders then give up.
    explicit DiskList(RaidConfigPlan& plan) : plan_(plan) {}
    bool add(const ConfigDisk& e) {
        if (plan_.diskEntries >= cfgtable::kDiskEntries) return false;
        writeConfigDisk(plan_.table, plan_.diskEntries++, e);
        return true;
    }
    std::size_t size() const { return plan_.diskEntries; }

private:
    RaidConfigPlan& plan_;
};

// Fills only the position fields of member k. Opr, GroupID and DiskFlag keep their zero defaults
// for the caller to set.
ConfigDisk memberEntry(const CreateRaidVol& v, int k) {
    ConfigDisk e;
    e.Index = static_cast<std::uint8_t>(k);
    e.SataPort = v.SataPort[k];
    e.SataPage = v.SataPage[k];
    e.SegBase = v.SegBase[k];
    e.SegSize = v.SegSize[k];
    return e;
}

// Option arrays are checked first, whatever their level. Next come clones and RAID1 with exactly
// two members as mirrors. Everything else, for example a three-member RAID1, gets the plain delete
// code.
std::uint8_t deleteCode(const CreateRaidVol& v) {
    if (v.ArrayOption == 1) return opr::kDeleteOption;
    if (v.RaidLevel == VOLKIT_LEVEL_CLONE ||
        (v.RaidLevel == VOLKIT_LEVEL_RAID1 && v.MemberCount == 2))
        return opr::kDeleteMirror;
    return opr::kDelete;
}

void writeArrayEntry(std::uint8_t* table, std::size_t l, const CreateRaidVol& v,
                     std::uint8_t blankMark) {
    std::uint8_t* a = table + cfgtable::arrayEntry(l);
    a[ae::kValid] = 1;
    // RAID10 goes out with the RAID1 level code.
    a[ae::kRaidLevel] =
        v.RaidLevel == VOLKIT_LEVEL_RAID10 ? std::uint8_t{VOLKIT_LEVEL_RAID1} : v.RaidLevel;
    a[ae::kMemberCount] = v.MemberCount;
    // The array is named after its first member.
    a[ae::kSataNamePort] = v.SataPort[0];
    a[ae::kSataNamePage] = v.SataPage[0];
    std::uint16_t flags = 0;
    if (v.ArrayOption == 1) {
        a[ae::kArrayOption] = 1;
        flags = ae::kFlagsOption;
        le::store16(a + ae::kOptionValue, v.OptionValue);
    }
    // The blank flag follows the controller's BlankMark, not the request.
    if (blankMark != 0) flags |= ae::kFlagBlank;
    le::store16(a + ae::kFlags, flags);
    le::store32(a + ae::kCapacity, v.Capacity);
    std::memcpy(a + ae::kArrayTag, v.ArrayTag, sizeof v.ArrayTag);
}

// Adds every member of each listed array, grouped by its list index, and remembers where each
// array starts. Free disks are released only when the request deletes at least as many arrays as
// the record shows present.
bool buildDelete(const CtrlInfo& ctrl, const CreateRaidVol* list, std::uint8_t count,
                 RaidConfigPlan& plan) {
    DiskList disks(plan);
    for (int l = 0; l < count; ++l) {
        const CreateRaidVol& v = list[l];
        plan.firstEntry[l] = disks.size();
        for (int k = 0; k < v.MemberCount; ++k) {
            ConfigDisk e = memberEntry(v, k);
            e.Opr = deleteCode(v);
            e.GroupID = static_cast<std::uint8_t>(l);
            if (!disks.add(e)) return false;
        }
    }
    int existing = 0;
    for (const RaidEntry& r : ctrl.Raid)
        if (r.RaidState == VOLKIT_RAID_PRESENT) ++existing;
    // Example: 3 arrays present and 1 deleted gives apply = 1 and no release entries. Deleting all
    // 3 leaves apply at 0 and adds a release entry for each free-disk port.
    if (count < existing) {
        plan.apply = 1;  // some arrays stay: the controller keeps the rest as it is
        return true;
    }
    for (int p = 0; p < VOLKIT_SATA_PORTS; ++p) {
        if (ctrl.Sata[p].PortState != VOLKIT_PORT_FREE_DISK) continue;
        ConfigDisk e;
        e.Opr = opr::kRelease;
        e.SataPort = static_cast<std::uint8_t>(p);
        if (!disks.add(e)) return false;
    }
    return true;
}

// Adds member entries and writes one array entry per listed array. It then releases leftover disks
// when the first record slot shows released, and finally adds second-list members under group
// numbers that follow the first list.
bool buildCreate(const CtrlInfo& ctrl, const CreateRaidVol* list, std::uint8_t count,
                 const CreateRaidVol* secondList, std::uint8_t secondCount, RaidConfigPlan& plan) {
    DiskList disks(plan);
    bool member[VOLKIT_SATA_PORTS] = {};
    for (int l = 0; l < count; ++l) {
        const CreateRaidVol& v = list[l];
        plan.firstEntry[l] = disks.size();
        for (int k = 0; k < v.MemberCount; ++k) {
            ConfigDisk e = memberEntry(v, k);
            e.GroupID = static_cast<std::uint8_t>(l);
            if (v.ArrayOption == 1) {
                e.Opr = opr::kCreateOption;
                e.DiskFlag = de::kFlagOption;
            } else if (v.MemberRole[k] == kRoleSpare) {
                e.Opr = opr::kCreateSpare;
                e.DiskFlag = de::kFlagSpare;
            } else {
                e.Opr = opr::kCreate;
            }
            // A spare always gets the no-member index, even in an option array, where its Opr
            // stays the option code.
            if (v.MemberRole[k] == kRoleSpare) e.Index = kSpareIndex;
            // An out-of-range port is still added as an entry, but it is not marked as a member.
            if (e.SataPort < VOLKIT_SATA_PORTS) member[e.SataPort] = true;
            if (!disks.add(e)) return false;
        }
        writeArrayEntry(plan.table, static_cast<std::size_t>(l), v, ctrl.BlankMark);
    }
    // Released once for the whole request, and never a disk that the same
    // table makes a member of one of its arrays.
    if (count > 0 && ctrl.Raid[0].RaidState == VOLKIT_RAID_RELEASED) {
        // Only free-disk and array-disk ports that are not members of this request are released.
        for (int p = 0; p < VOLKIT_SATA_PORTS; ++p) {
            const std::uint8_t state = ctrl.Sata[p].PortState;
            if ((state != VOLKIT_PORT_FREE_DISK && state != VOLKIT_PORT_ARRAY_DISK) || member[p])
                continue;
            ConfigDisk e;
            e.Opr = opr::kRelease;
            e.SataPort = static_cast<std::uint8_t>(p);
            if (!disks.add(e)) return false;
        }
    }
    // Second-list entries get groups count+n, so with count 2 the first of them is group 2. They
    // get no array entry and no firstEntry.
    for (int n = 0; n < secondCount; ++n) {
        const CreateRaidVol& v = secondList[n];
        for (int m = 0; m < v.MemberCount; ++m) {
            ConfigDisk e = memberEntry(v, m);
            e.Opr = v.ArrayOption == 1 ? opr::kSecondListOption : opr::kSecondList;
            e.GroupID = static_cast<std::uint8_t>(count + n);
            if (!disks.add(e)) return false;
        }
    }
    return true;
}

// The checks that need no controller: enough array entries, members within
// the record, and the lists that will be read present.
bool requestShapeFits(std::uint8_t mode, const CreateRaidVol* list, std::uint8_t count,
                      const CreateRaidVol* secondList, std::uint8_t secondCount) {
    // Other modes have no lists to check and always pass.
    if (mode != kModeCreate && mode != kModeDelete) return true;
    // A null list is accepted only when count is 0.
    if (count > cfgtable::kArrayEntries || (count > 0 && !list)) return false;
    std::size_t members = 0;
    for (int l = 0; l < count; ++l) {
        // Member counts are summed here. The release entries added later can still overflow the
        // table, and DiskList catches that case.
        if (list[l].MemberCount > VOLKIT_MAX_MEMBERS) return false;
        members += list[l].MemberCount;
    }
    // The second list counts only for create. Delete ignores it.
    if (mode == kModeCreate) {
        // Entries of the second list name array entries after the first list's.
        if (count + secondCount > static_cast<int>(cfgtable::kArrayEntries) ||
            (secondCount > 0 && !secondList))
            return false;
        for (int n = 0; n < secondCount; ++n) {
            if (secondList[n].MemberCount > VOLKIT_MAX_MEMBERS) return false;
            members += secondList[n].MemberCount;
        }
    }
    // Release entries come on top; those need the controller's record.
    return members <= cfgtable::kDiskEntries;
}

// Flags the first chip-id slot whose ChipID matches this controller. The global flag is set even
// when no slot matches.
void markPending(std::uint8_t ctrlIndex) {
    const std::uint16_t chipId = g_CtrlInfo[ctrlIndex].ChipId;
    for (int s = 0; s < kMaxControllers; ++s) {
        trace("ConfigRaid: g_CtrlInfo[ctrlIndex].ChipId = %d\n", chipId);
        if (g_stChipIdSlot[s].ChipID == chipId) {
            trace("ConfigRaid: g_stChipIdSlot[%d].ChipID = %d\n", s, g_stChipIdSlot[s].ChipID);
            g_stChipIdSlot[s].ConfigRaid = 1;
            break;
        }
    }
    g_ConfigRaid = 1;
}

void traceDeletion(const CreateRaidVol* list, std::uint8_t count, const RaidConfigPlan& plan) {
    for (int l = 0; l < count; ++l) {
        trace("pCreateRaidVol[%d].MemberCount = %d\n", l, list[l].MemberCount);
        for (int k = 0; k < list[l].MemberCount; ++k) {
            // Each array's members lie consecutively from the firstEntry recorded while building.
            const int i = static_cast<int>(plan.firstEntry[l]) + k;
            const ConfigDisk e = readConfigDisk(plan.table, static_cast<std::size_t>(i));
            trace("tRaidConfigInfo.aConfigDisk[%d].Opr      = %d\n", i, e.Opr);
            trace("tRaidConfigInfo.aConfigDisk[%d].GroupID  = %d\n", i, e.GroupID);
            trace("tRaidConfigInfo.aConfigDisk[%d].Index    = %d\n", i, e.Index);
            trace("tRaidConfigInfo.aConfigDisk[%d].SataPort = %d\n", i, e.SataPort);
            trace("tRaidConfigInfo.aConfigDisk[%d].SataPage = %d\n", i, e.SataPage);
            trace("tRaidConfigInfo.aConfigDisk[%d].SegBase  = %d\n", i,
                  static_cast<int>(e.SegBase));
            trace("tRaidConfigInfo.aConfigDisk[%d].SegSize  = %d\n", i,
                  static_cast<int>(e.SegSize));
        }
    }
}

void traceArrayEntry(const RaidConfigPlan& plan, int l) {
    const std::uint8_t* a = plan.table + cfgtable::arrayEntry(static_cast<std::size_t>(l));
    trace("tRaidConfigInfo.aConfigRaid[%d].RaidLevel    = %d\n", l, a[ae::kRaidLevel]);
    trace("tRaidConfigInfo.aConfigRaid[%d].MemberCount  = %d\n", l, a[ae::kMemberCount]);
    trace("tRaidConfigInfo.aConfigRaid[%d].Capacity     = 0x%X\n", l,
          le::load32(a + ae::kCapacity));
    trace("tRaidConfigInfo.aConfigRaid[%d].SataNamePort = %d\n", l, a[ae::kSataNamePort]);
    trace("tRaidConfigInfo.aConfigRaid[%d].SataNamePage = %d\n", l, a[ae::kSataNamePage]);
}

}  // namespace

// The inverse of writeConfigDisk. Multi-byte fields are little-endian.
ConfigDisk readConfigDisk(const std::uint8_t* table, std::size_t i) {
    const std::uint8_t* p = table + cfgtable::diskEntry(i);
    ConfigDisk e;
    e.Opr = p[de::kOpr];
    e.GroupID = p[de::kGroupId];
    e.Index = p[de::kIndex];
    e.SataPort = p[de::kSataPort];
    e.SataPage = p[de::kSataPage];
    e.DiskFlag = le::load16(p + de::kDiskFlag);
    e.SegBase = le::load32(p + de::kSegBase);
    e.SegSize = le::load32(p + de::kSegSize);
    return e;
}

void writeConfigDisk(std::uint8_t* table, std::size_t i, const ConfigDisk& e) {
    std::uint8_t* p = table + cfgtable::diskEntry(i);
    // The entry is zeroed first, so bytes outside the named fields go out as 0.
    std::memset(p, 0, cfgtable::kDiskEntrySize);
    p[de::kOpr] = e.Opr;
    p[de::kGroupId] = e.GroupID;
    p[de::kIndex] = e.Index;
    p[de::kSataPort] = e.SataPort;
    p[de::kSataPage] = e.SataPage;
    le::store16(p + de::kDiskFlag, e.DiskFlag);
    le::store32(p + de::kSegBase, e.SegBase);
    le::store32(p + de::kSegSize, e.SegSize);
}

bool buildRaidConfig(const CtrlInfo& ctrl, std::uint8_t mode, const CreateRaidVol* list,
                     std::uint8_t count, const CreateRaidVol* secondList, std::uint8_t secondCount,
                     RaidConfigPlan& plan) {
    // Resetting the plan makes each build start with no entries and apply 0.
    plan = RaidConfigPlan{};
    // The shape check runs again here, so the builder refuses a bad request even when called apart
    // from _ConfigRaid_.
    if (!requestShapeFits(mode, list, count, secondList, secondCount)) return false;
    if (mode == kModeDelete) return buildDelete(ctrl, list, count, plan);
    if (mode == kModeCreate) return buildCreate(ctrl, list, count, secondList, secondCount, plan);
    // Any other mode leaves an all-zero table.
    return true;
}

}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _ConfigRaid_(uint8_t ctrlIndex, uint8_t count, CreateRaidVol* list,
                                       uint8_t secondCount, CreateRaidVol* secondList,
                                       uint8_t mode) {
    if (ctrlIndex >= kMaxControllers) return 0;
    // A request whose shape cannot fit is refused before any link is opened.
    if (!requestShapeFits(mode, list, count, secondList, secondCount)) return 0;
    ControllerLink link(ctrlIndex, {.operation = "ConfigRaid", .floor = 0});
    if (!link) return 0;
    const Conversation& c = link.conversation();
    // The record is read fresh on the drive already held, traced as
    // GetControllerInfo traces it.
    CtrlInfo ctrl;
    bool fresh = false;
    // Stops at the first successful read, after at most kInfoAttempts tries.
    for (int attempt = 0; attempt < kInfoAttempts && !fresh; ++attempt) {
        if (attempt > 0) sleepMs(1);
        trace("GetControllerInfo enter (%s)\n", CtrlDrive[ctrlIndex].DrivePath);
        fresh = readControllerRecord(c, ctrlIndex, ctrl);
    }
    if (!fresh) return 0;
    // The held conversation's lock sector must be at least kLowLockFloor, or nothing is sent.
    if (c.lockSector() < kLowLockFloor) return 0;
    // The whole table is built before the controller is marked or told
    // anything: a request that does not fit is refused untouched.
    RaidConfigPlan plan;
    if (!buildRaidConfig(ctrl, mode, list, count, secondList, secondCount, plan)) return 0;

    // Marking follows a successful build but comes before the names and the table are sent. A
    // later failure therefore leaves the marks set.
    if (mode == kModeCreate || mode == kModeDelete) markPending(ctrlIndex);
    if (mode == kModeDelete) traceDeletion(list, count, plan);
    if (mode == kModeCreate) {
        for (int l = 0; l < count; ++l) {
            traceArrayEntry(plan, l);
            // An empty name skips the rename. Otherwise the name goes to the array's name
            // position, which is its first member.
            if (list[l].VolumeName[0] == 0) continue;
            const std::uint8_t* a = plan.table + cfgtable::arrayEntry(static_cast<std::size_t>(l));
            std::uint8_t name[32];
            std::memcpy(name, list[l].VolumeName, sizeof name);
            // A failed rename returns 0 before the table is sent, so no array in this request is
            // configured.
            if (!setRaidName(c, a[ae::kSataNamePort], a[ae::kSataNamePage], name)) return 0;
        }
    }
    // Sent with plan.apply even for other modes, which send an all-zero table.
    const int sent = setRaidConfig(c, plan.table, plan.apply);
    link.close();
    if (!sent) return 0;
    trace("ConfigRaid exit\n");
    return 1;
}
