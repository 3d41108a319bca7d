// Adding and removing spare disks of an array through the configuration
// table. Unlike a layout change it leaves the chip-id slots alone.
#include <cstring>

#include "operations/raid_config.h"
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/trace.h"
#include "transport/transport.h"

namespace volkit {

// Fills plan with one configuration disk entry per spare. plan is reset first, so a rejected list
// leaves an empty plan, and count 0 with a null list gives a plan with no disk entries.
bool buildSpareConfig(const SpareDiskEntry* list, std::uint8_t count, std::uint8_t groupId,
                      std::uint8_t mode, RaidConfigPlan& plan) {
    plan = RaidConfigPlan{};
    namespace opr = cfgtable::opr;
    namespace de = cfgtable::disk;
    if (count > cfgtable::kDiskEntries || (count > 0 && !list)) return false;
    // Mode 1 adds; any other mode removes.
    const bool add = mode == 1;
    for (std::size_t j = 0; j < count; ++j) {
        const SpareDiskEntry& s = list[j];
        // For example, ArrayOption 1 with mode 1 gives kAddSpareOption and DiskFlag
        // kFlagSpare|kFlagOption, while ArrayOption 0 with mode 2 gives kRemoveSpare and
        // kFlagSpare alone.
        const bool option = s.ArrayOption == 1;
        ConfigDisk e;
        if (add)
            e.Opr = option ? opr::kAddSpareOption : opr::kAddSpare;
        else
            e.Opr = option ? opr::kRemoveSpareOption : opr::kRemoveSpare;
        e.GroupID = groupId;
        // Every entry carries kSpareIndex rather than a member position.
        e.Index = kSpareIndex;
        e.SataPort = s.SataPort;
        e.SataPage = s.SataPage;
        e.SegBase = s.SegBase;
        e.SegSize = s.SegSize;
        e.DiskFlag = de::kFlagSpare;
        if (option) e.DiskFlag |= de::kFlagOption;
        writeConfigDisk(plan.table, j, e);
    }
    plan.diskEntries = count;
    return true;
}

}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _SetSpareDisk_(uint8_t ctrlIndex, uint8_t count,
                                         const SpareDiskEntry* list, uint8_t groupId,
                                         uint8_t mode) {
    // A group id names one of the five array entries.
    if (ctrlIndex >= kMaxControllers || groupId >= cfgtable::kArrayEntries) return 0;
    RaidConfigPlan plan;
    if (!buildSpareConfig(list, count, groupId, mode, plan)) return 0;
    // The plan is built before the controller is held, so a bad list costs no device I/O.
    return withController(ctrlIndex, {.operation = nullptr, .floor = kLockFloor},
                          [&](const Conversation& c) { return setRaidConfig(c, plan.table, 0); });
}
