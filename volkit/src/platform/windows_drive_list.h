// Windows drive naming, exposed for tests.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace volkit::windows_drives {

// Drive n is entry n: the setting (VOLKIT_DRIVES) split at ';' when given,
// since Windows paths hold ':'; else "\\.\PhysicalDrive0" to
// "\\.\PhysicalDrive15", with an empty entry for each disk that holds the
// running system. An empty entry is no drive.
std::vector<std::string> drivePathsFrom(const std::optional<std::string>& setting,
                                        const std::set<int>& systemDisks);
// The same for this process: its VOLKIT_DRIVES and this machine's system disks.
std::vector<std::string> listDrivePaths();
// Vendor, product and serial ("vendor|product|serial", blanks trimmed) from
// a storage device descriptor of size bytes as the driver returned it; empty
// without a serial, which alone tells two disks of one model apart, and when
// the bytes are too few for a descriptor. Offsets past the end read as empty.
std::string storageMakeFrom(const unsigned char* descriptor, std::size_t size);
// Numbers of the physical drives under the volume holding the Windows
// folder; empty when they cannot be learnt.
std::set<int> systemDiskNumbers();

}  // namespace volkit::windows_drives
