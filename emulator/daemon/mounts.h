// The mount table, and the mount folder's checks before volkit-emu serves
// there. A daemon killed before it could unmount leaves its entry behind:
// that shows here, on the folder, as a mount of its own.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace emu {

struct MountEntry {
    std::string point;
    std::string fsType;
    std::string source;
};

// Entries in the format of /proc/self/mountinfo, escapes undone.
std::vector<MountEntry> parseMountInfo(std::istream& in);
std::vector<MountEntry> currentMounts();

// The folder with links resolved; empty, with error set, when it is not a
// folder or something is mounted on it already.
std::string checkMountPoint(const std::string& folder, std::string& error);

// Detaches what is mounted on the folder, lazily: files still open there
// keep it until they are closed.
void detachMount(const std::string& point);

}  // namespace emu
