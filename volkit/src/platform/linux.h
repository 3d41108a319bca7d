// Linux drive naming, exposed for tests.
#pragma once

#include <string>
#include <vector>

namespace volkit::linux_drives {

// Natural order of block device names: "sdb" < "sdaa", "nvme2n1" < "nvme10n1".
bool naturalLess(const std::string& a, const std::string& b);
// Devices that are never drives of an enclosure: loop, ram, zram, dm-, md, sr, fd.
bool excludedBlockName(const std::string& name);
// Drive n is entry n: VOLKIT_DRIVES split at ':' when set, else /dev/<name>
// for the whole-disk devices of /sys/block in natural order, with an empty
// entry for each disk that holds the running system (see
// linux_system_disks.h). root prefixes /proc and /sys, for tests.
std::vector<std::string> listDrivePaths(const std::string& root = "");

}  // namespace volkit::linux_drives
