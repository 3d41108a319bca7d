// Which disks hold the running system: discovery leaves them alone unless
// VOLKIT_DRIVES names them, since a crash while a sector of theirs is
// borrowed could damage the boot area or a mounted file system.
#pragma once

#include <set>
#include <string>

namespace volkit::linux_drives {

// Mount points whose file systems make their disks system disks.
bool systemMountPoint(const std::string& mountPoint);

// Names (as under /sys/class/block) of every block device beneath a mounted
// system file system or an active swap area: the devices themselves, the
// disks of their partitions and, through md, device-mapper and LVM, every
// member below them. root prefixes /proc and /sys ("" for the real ones), so
// tests can describe a machine in a folder.
std::set<std::string> systemDiskNames(const std::string& root = "");

}  // namespace volkit::linux_drives
