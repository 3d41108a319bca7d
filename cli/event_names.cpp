/*
 * Turns monitor events and array status codes into mdadm-style event names, and finds when a
 * rebuild starts or crosses a step of 20 percent between two passes.
 */
#include "event_names.h"

#include <volkit.h>

namespace volkitctl {

std::string alarmName(int raidStatus) {
    if (raidStatus == VOLKIT_STATUS_DEGRADED) return "DegradedArray";
    if (raidStatus == VOLKIT_STATUS_BROKEN) return "Fail";
    return {};
}

std::vector<std::string> eventNames(const mervix::MonitorEvent& e) {
    using mervix::EventKind;
    switch (e.kind) {
        case EventKind::DiskInserted:
            return {"DiskInserted"};
        case EventKind::DiskRemoved: {
            const std::string alarm = alarmName(e.arrayStatus);
            if (alarm.empty()) return {"DiskRemoved"};
            return {"DiskRemoved", alarm};
        }
        case EventKind::ArrayCreated:
            return {"NewArray"};
        case EventKind::ArrayDeleted:
            return {"DeviceDisappeared"};
        case EventKind::ArrayRebuilt:
            return {"RebuildFinished"};
    }
    // Reached only for a kind outside the cases above.
    return {"Unknown"};
}

bool rebuildStarted(int statusBefore, int statusNow) {
    const auto rebuilding = [](int s) {
        return s == VOLKIT_STATUS_REBUILDING || s == VOLKIT_STATUS_REBUILDING2;
    };
    return rebuilding(statusNow) && !rebuilding(statusBefore);
}

std::string rebuildStepName(unsigned before, unsigned now) {
    // Steps are whole multiples of 20 below 100. From 35 to 47 gives Rebuild40. From 41 to 59
    // gives nothing, since both fall in the same step. A jump from 15 to 65 names only Rebuild60,
    // and 100 itself is never named.
    if (now >= 100 || now / 20 <= before / 20 || now < 20) return {};
    return "Rebuild" + std::to_string(now / 20 * 20);
}

}  // namespace volkitctl
