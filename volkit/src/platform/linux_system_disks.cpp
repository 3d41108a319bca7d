#include "platform/linux_system_disks.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux_files.h"

namespace volkit::linux_drives {

namespace {

// /proc/self/mountinfo and /proc/swaps write blanks and backslashes in
// paths as three octal digits after a backslash.
std::string unescapeOctal(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            bool digits = oct.size() == 3;
            for (char c : oct) digits = digits && c >= '0' && c <= '7';
            if (digits) {
                out += static_cast<char>(std::strtol(oct.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

struct Mount {
    unsigned major = 0, minor = 0;
    std::string point, source;
};

std::vector<Mount> readMounts(const std::string& root) {
    std::vector<Mount> mounts;
    for (const std::string& line : allLines(root + "/proc/self/mountinfo")) {
        // id parent major:minor root point options [optional...] - type source super
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;) f.push_back(w);
        if (f.size() < 5) continue;
        Mount m;
        if (std::sscanf(f[2].c_str(), "%u:%u", &m.major, &m.minor) != 2) continue;
        m.point = unescapeOctal(f[4]);
        for (std::size_t i = 5; i + 2 < f.size(); ++i)
            if (f[i] == "-") {
                m.source = unescapeOctal(f[i + 2]);
                break;
            }
        mounts.push_back(std::move(m));
    }
    return mounts;
}

struct Swap {
    std::string path;
    bool file = false;  // a swap file rather than a device
};

std::vector<Swap> readSwaps(const std::string& root) {
    std::vector<Swap> swaps;
    const std::vector<std::string> lines = allLines(root + "/proc/swaps");
    for (std::size_t i = 1; i < lines.size(); ++i) {  // the first line names the columns
        std::istringstream in(lines[i]);
        std::string path, type;
        if (in >> path >> type) swaps.push_back({unescapeOctal(path), type == "file"});
    }
    return swaps;
}

// The devices of one machine as sysfs describes them, under root.
class BlockTree {
public:
    explicit BlockTree(std::string root) : root_(std::move(root)), mounts_(readMounts(root_)) {}

    const std::vector<Mount>& mounts() const { return mounts_; }

    // The devices holding a file system whose st_dev is maj:min.
    void addFileSystem(unsigned maj, unsigned min) {
        if (maj != 0) {
            addDevice(nameOfDevice(maj, min));
            return;
        }
        // An anonymous device number (btrfs and the like): the mount's source
        // leads to the device, checked against sysfs, with every other
        // member of the same btrfs file system.
        for (const Mount& m : mounts_)
            if (m.major == maj && m.minor == min && m.source.rfind("/dev/", 0) == 0) {
                const std::string name = nameOfPath(m.source);
                addDevice(name);
                for (const std::string& member : btrfsMembers(name)) addDevice(member);
            }
    }

    void addSwap(const Swap& s) {
        if (!s.file) {
            addDevice(nameOfPath(s.path));
            return;
        }
        struct stat st;
        if (::stat((root_ + s.path).c_str(), &st) == 0)
            addFileSystem(major(st.st_dev), minor(st.st_dev));
    }

    std::set<std::string> take() { return std::move(found_); }

private:
    std::string classPath(const std::string& name) const {
        return root_ + "/sys/class/block/" + name;
    }
    bool exists(const std::string& path) const { return ::access(path.c_str(), F_OK) == 0; }
    bool known(const std::string& name) const {
        return !name.empty() && name.find('/') == std::string::npos && name[0] != '.' &&
               exists(classPath(name));
    }

    std::string nameOfDevice(unsigned maj, unsigned min) const {
        const std::string dev =
            realPath(root_ + "/sys/dev/block/" + std::to_string(maj) + ":" + std::to_string(min));
        return dev.empty() ? std::string() : baseName(dev);
    }

    // The block device a /dev path names: by its device number when it is
    // a node here, else by its name as sysfs knows it (a /dev/mapper name
    // through the device-mapper names).
    std::string nameOfPath(const std::string& path) const {
        struct stat st;
        if (::stat((root_ + path).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            return nameOfDevice(major(st.st_rdev), minor(st.st_rdev));
        const std::string real = realPath(root_ + path);
        const std::string name = baseName(real.empty() ? path : real);
        if (known(name)) return name;
        for (const std::string& dev : folderEntries(root_ + "/sys/class/block"))
            if (firstLine(classPath(dev) + "/dm/name") == name) return dev;
        return {};
    }

    std::vector<std::string> btrfsMembers(const std::string& name) const {
        const std::string fsRoot = root_ + "/sys/fs/btrfs/";
        for (const std::string& fs : folderEntries(fsRoot)) {
            std::vector<std::string> members = folderEntries(fsRoot + fs + "/devices");
            for (const std::string& m : members)
                if (m == name) return members;
        }
        return {};
    }

    // The device, the disk of a partition and every member below it.
    void addDevice(const std::string& name) {
        if (!known(name) || !found_.insert(name).second) return;
        if (exists(classPath(name) + "/partition")) {
            const std::string dev = realPath(classPath(name));
            const std::size_t slash = dev.find_last_of('/');
            if (slash != std::string::npos) addDevice(baseName(dev.substr(0, slash)));
        }
        for (const std::string& slave : folderEntries(classPath(name) + "/slaves"))
            addDevice(slave);
    }

    std::string root_;
    std::vector<Mount> mounts_;
    std::set<std::string> found_;
};

}  // namespace

bool systemMountPoint(const std::string& p) {
    static const char* const kPoints[] = {"/",    "/boot", "/boot/efi", "/efi",
                                          "/usr", "/var",  "/home"};
    for (const char* k : kPoints)
        if (p == k) return true;
    return false;
}

std::set<std::string> systemDiskNames(const std::string& root) {
    BlockTree tree(root);
    for (const Mount& m : tree.mounts())
        if (systemMountPoint(m.point)) tree.addFileSystem(m.major, m.minor);
    for (const Swap& s : readSwaps(root)) tree.addSwap(s);
    return tree.take();
}

}  // namespace volkit::linux_drives
