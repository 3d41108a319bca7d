/*
 * Builds the monitoring texts by looking up each field's string-table key once through tk::text.
 * The struct holds QString values, so texts taken before another string file is loaded keep their
 * earlier wording until this is called again.
 */
#include "event_texts.h"

#include "toolkit/strings.h"

namespace mervix {

EventTexts EventTexts::fromStringTable() {
    EventTexts t;
    t.device = tk::text("DAS_P3LB3");
    t.info = tk::text("DAS_INFO");
    t.warning = tk::text("DAS_WARNING");
    t.diskPlugin = tk::text("DAS_LOG_DISK_PLUGIN");
    t.diskUnplug = tk::text("DAS_LOG_DISK_UNPLUG");
    t.raidDeleted = tk::text("DAS_LOG_RAID_DEL");
    t.raidCreated = tk::text("DAS_LOG_RAID_CREAT");
    t.raidRebuilt = tk::text("DAS_LOG_RAID_REBUILD");
    t.raidBroken = tk::text("DAS_LOG_RAID_BROKE");
    t.raidDegraded = tk::text("DAS_LOG_RAID_DEGRADE");
    t.inBroken = tk::text("DAS_LOG_IN_BROKEN");
    t.inDegraded = tk::text("DAS_LOG_IN_DEGRADE");
    t.inRebuilding = tk::text("DAS_LOG_IN_REBUILDING");
    t.inNormal = tk::text("DAS_LOG_IN_NORMAL");
    return t;
}

}  // namespace mervix
