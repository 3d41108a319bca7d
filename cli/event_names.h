// The event names a monitoring script already knows from mdadm --monitor,
// given to the window's own events.
#pragma once

#include <string>
#include <vector>

#include "core/change_detection.h"

namespace volkitctl {

// The names of one event, in the order they are reported: the event itself,
// then what it did to its array (a disk pulled from a RAID 1 is
// "DiskRemoved" and "DegradedArray"; from a RAID 0, "DiskRemoved" and "Fail").
std::vector<std::string> eventNames(const mervix::MonitorEvent& e);

// The name of an array's alarm state: "DegradedArray", "Fail", or empty.
std::string alarmName(int raidStatus);

// Whether an array's state between two passes started a rebuild.
bool rebuildStarted(int statusBefore, int statusNow);

// "Rebuild20", "Rebuild40", ... for a rebuild that passed a step of 20
// between two passes; empty when it did not.
std::string rebuildStepName(unsigned before, unsigned now);

}  // namespace volkitctl
