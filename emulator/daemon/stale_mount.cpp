/*
 * Finds and removes what a killed daemon left at its mount folder. A mount counts as its own dead
 * one only when its source is kFsName, its type starts with "fuse", and stat on it fails with
 * ENOTCONN. Loop devices whose backing file lies under the folder are detached with losetup first,
 * and then the dead mount is detached lazily.
 */
#include "stale_mount.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "process.h"

namespace emu {

bool isDeadOwnMount(const MountEntry& m) {
    // rfind with position 0 is a prefix test, so both "fuse" and "fuse.<subtype>" pass.
    if (m.source != kFsName || m.fsType.rfind("fuse", 0) != 0) return false;
    struct stat st {};
    return ::stat(m.point.c_str(), &st) != 0 && errno == ENOTCONN;
}

std::vector<std::string> cleanStaleMount(const std::string& point) {
    std::vector<std::string> cleaned;
    bool dead = false;
    for (const MountEntry& m : currentMounts()) {
        if (m.point != point) continue;
        // A single live or foreign entry at the point stops everything, loops included. When
        // nothing is mounted there at all, the loops are still scanned, but no unmount is
        // attempted.
        if (!isDeadOwnMount(m)) return cleaned;  // served, or not ours: hands off
        dead = true;
    }
    // Loops first: they hold files of the mount open.
    const std::string prefix = point + "/";
    std::error_code ec;
    for (const auto& dev : std::filesystem::directory_iterator("/sys/block", ec)) {
        const std::string name = dev.path().filename().string();
        if (name.rfind("loop", 0) != 0) continue;
        std::ifstream in(dev.path() / "loop" / "backing_file");
        std::string backing;
        // Only attached loop devices have a backing_file. The trailing "/" in prefix keeps
        // "/mnt/a" from matching files under "/mnt/ab".
        if (!std::getline(in, backing) || backing.rfind(prefix, 0) != 0) continue;
        const std::string device = "/dev/" + name;
        // Only detaches that succeed are reported as cleaned.
        if (runProcess({"losetup", "--detach", device}).status == 0)
            cleaned.push_back("loop device " + device);
    }
    if (dead) {
        detachMount(point);
        cleaned.push_back("mount " + point);
    }
    return cleaned;
}

}  // namespace emu
