/*
 * Reads the calling process's mount table from /proc/self/mountinfo and turns each line into a
 * MountEntry holding the mount point, filesystem type and source, with the kernel's octal escapes
 * undone. checkMountPoint uses that table to refuse a folder that does not exist, is not a
 * directory, or already has something mounted on it. detachMount removes a mount lazily: directly
 * through umount2 when running as root, and otherwise through fusermount3.
 */
#include "mounts.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "process.h"

namespace emu {
namespace {

// Octal escapes (\040 for a blank) as the kernel writes them.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape is decoded only when at least three characters follow the backslash and all
        // three are octal digits, so find_first_not_of lands past i + 3 or returns npos. For
        // example, "a\040b" becomes "a b", while "a\09" is copied unchanged.
        if (s[i] == '\\' && i + 3 < s.size() && s.find_first_not_of("01234567", i + 1) > i + 3) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
            // This skips the three digits; the loop's ++i then moves past the last one.
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(std::istream& in) {
    std::vector<MountEntry> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string id, parent, dev, root, point, word;
        // The five leading fields are mount ID, parent ID, major:minor, root and mount point. A
        // line with fewer fields is skipped.
        if (!(f >> id >> parent >> dev >> root >> point)) continue;
        MountEntry e{unescape(point), "", ""};
        // Optional fields end at a lone "-", after which come the filesystem type and the source.
        // With no "-", both reads fail and the two fields stay empty.
        while (f >> word && word != "-") {  // options and optional fields
        }
        f >> e.fsType >> e.source;
        e.fsType = unescape(e.fsType), e.source = unescape(e.source);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<MountEntry> currentMounts() {
    std::ifstream in("/proc/self/mountinfo");
    return parseMountInfo(in);
}

std::string checkMountPoint(const std::string& folder, std::string& error) {
    char real[PATH_MAX];
    struct stat st {};
    // realpath resolves links and relative parts, because the mount table lists resolved paths.
    // Any failure here is reported as not a folder.
    if (!::realpath(folder.c_str(), real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "mount point " + folder + " is not a folder";
        return "";
    }
    for (const MountEntry& m : currentMounts()) {
        // An entry left behind by a killed FUSE daemon also matches here, so its folder counts as
        // busy until it is cleaned.
        if (m.point == real) {
            error =
                "mount point " + std::string(real) + " is busy: something is mounted there already";
            return "";
        }
    }
    return real;
}

void detachMount(const std::string& point) {
    // Non-root users cannot call umount2 on their FUSE mounts; fusermount3 -u -z does the same
    // lazy detach for them. The outcome is not checked either way.
    if (::geteuid() == 0) {
        ::umount2(point.c_str(), MNT_DETACH);
    } else {
        runProcess({"fusermount3", "-u", "-z", point});
    }
}

}  // namespace emu
