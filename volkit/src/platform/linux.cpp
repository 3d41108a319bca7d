// Linux: drive numbers to block devices, sleep and restart (the transfers
// are in linux_drive.cpp). Nothing else in the library knows which OS it
// runs on.
#include "platform/linux.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/drive.h"
#include "platform/linux_drive.h"
#include "platform/linux_files.h"
#include "platform/linux_system_disks.h"

namespace volkit {
namespace linux_drives {

namespace {

bool digitAwareLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) &&
            std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            const unsigned long long x = std::strtoull(a.substr(i, ie - i).c_str(), nullptr, 10);
            const unsigned long long y = std::strtoull(b.substr(j, je - j).c_str(), nullptr, 10);
            if (x != y) return x < y;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

// Disk families in the order drives are numbered; the lettered ones count
// a, b, ..., z, aa, ab, ... as the kernel names them.
struct Family {
    const char* prefix;
    bool lettered;
};
constexpr Family kFamilies[] = {{"sd", true}, {"vd", true},    {"xvd", true},
                                {"hd", true}, {"nvme", false}, {"mmcblk", false}};
constexpr int kOtherFamily = sizeof kFamilies / sizeof kFamilies[0];

int familyOf(const std::string& n) {
    for (int f = 0; f < kOtherFamily; ++f) {
        const std::string p = kFamilies[f].prefix;
        if (n.size() > p.size() && n.compare(0, p.size(), p) == 0) {
            const unsigned char next = static_cast<unsigned char>(n[p.size()]);
            if (kFamilies[f].lettered ? std::isalpha(next) != 0 : std::isdigit(next) != 0) return f;
        }
    }
    return kOtherFamily;
}

}  // namespace

bool naturalLess(const std::string& a, const std::string& b) {
    const int fa = familyOf(a), fb = familyOf(b);
    if (fa != fb) return fa < fb;
    if (fa < kOtherFamily && kFamilies[fa].lettered) {
        // Letters only in whole-disk names of these families: shorter first.
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
    return digitAwareLess(a, b);
}

bool excludedBlockName(const std::string& n) {
    static const char* const kPrefixes[] = {"loop", "ram", "zram", "dm-", "md", "sr", "fd"};
    for (const char* p : kPrefixes)
        if (n.rfind(p, 0) == 0) return true;
    return n.empty() || n[0] == '.';
}

std::vector<std::string> listDrivePaths(const std::string& root) {
    std::vector<std::string> paths;
    if (const char* env = std::getenv("VOLKIT_DRIVES")) {
        std::string s(env);
        std::size_t start = 0;
        while (true) {
            const std::size_t colon = s.find(':', start);
            paths.push_back(
                s.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        return paths;
    }
    std::vector<std::string> names;
    for (const std::string& n : folderEntries(root + "/sys/block"))
        if (!excludedBlockName(n)) names.push_back(n);
    std::sort(names.begin(), names.end(), naturalLess);
    // A system disk keeps its number, so that the disks after it do not
    // change numbers when it is left out.
    const std::set<std::string> system = systemDiskNames(root);
    for (const std::string& n : names) paths.push_back(system.count(n) ? "" : "/dev/" + n);
    return paths;
}

}  // namespace linux_drives

namespace {

using namespace linux_drives;

// The first /dev/disk/by-id link naming the node (model and serial for
// disks), empty when there is none.
std::string byIdLink(const std::string& node) {
    std::vector<std::string> names;
    for (const std::string& n : folderEntries("/dev/disk/by-id"))
        if (n[0] != '.' && realPath("/dev/disk/by-id/" + n) == node) names.push_back(n);
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

// What a drive number named when it was resolved. Device numbers are reused
// when a disk goes away, so a block device is also known by its place in
// sysfs, its by-id link and, for a loop device, its backing file.
struct Identity {
    bool block = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string sysPath, byId, backing;

    // Everything but the by-id link, which costs a scan of /dev/disk/by-id.
    static Identity cheap(const struct stat& st) {
        Identity id;
        if (S_ISBLK(st.st_mode)) {
            id.block = true;
            id.dev = st.st_rdev;
            const std::string sys = "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                                    std::to_string(minor(st.st_rdev));
            id.sysPath = realPath(sys);
            id.backing = firstLine(sys + "/loop/backing_file");
        } else {
            id.dev = st.st_dev;
            id.ino = st.st_ino;
        }
        return id;
    }
    static Identity of(const struct stat& st, const std::string& node) {
        Identity id = cheap(st);
        if (id.block) id.byId = byIdLink(node);
        return id;
    }
    // Whether the node still names this device. The link found when the
    // drive was resolved is checked directly, so opening stays cheap.
    bool stillNamedBy(const struct stat& st, const std::string& node) const {
        Identity now = cheap(st);
        if (!byId.empty() && realPath("/dev/disk/by-id/" + byId) == node) now.byId = byId;
        return now == *this;
    }
    bool operator==(const Identity&) const = default;
};

// A descriptor closed on every path until handed over.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(OwnedFd&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string fileIdentity(dev_t dev, std::uint64_t ino) {
    // Rebuilt from major and minor, so that a device number from the loop
    // driver and one from stat print alike.
    return "file/" + std::to_string(makedev(major(dev), minor(dev))) + ":" + std::to_string(ino);
}

// The stable name of what fd opened, from what resolve() found: a loop
// device is known by its backing file, so that it names the same device as
// the image file opened directly.
std::string identityText(const Identity& id, int fd) {
    if (!id.block) return fileIdentity(id.dev, id.ino);
    if (!id.byId.empty()) return "by-id/" + id.byId;
    if (!id.backing.empty()) {
        loop_info64 info{};
        if (::ioctl(fd, LOOP_GET_STATUS64, &info) == 0)
            return fileIdentity(static_cast<dev_t>(info.lo_device), info.lo_inode);
    }
    return "dev/" + std::to_string(major(id.dev)) + ":" + std::to_string(minor(id.dev));
}

// 0 when a block device will not tell: no conversation is safe then.
std::uint32_t sectorSizeOf(const struct stat& st, int fd) {
    if (!S_ISBLK(st.st_mode)) return 512;
    int size = 0;
    if (::ioctl(fd, BLKSSZGET, &size) != 0 || size <= 0) return 0;
    return static_cast<std::uint32_t>(size);
}

struct Resolved {
    std::string path;
    Identity id;
};

// What sysfs says of a block device without touching it: its size, its
// creation number and its partitions as the kernel knows them (a repartitioned disk shows here once
// the kernel reread its table, as it does for every tool that changes one).
std::string blockState(const Identity& id) {
    const std::string sys =
        "/sys/dev/block/" + std::to_string(major(id.dev)) + ":" + std::to_string(minor(id.dev));
    // diskseq counts every time the kernel creates a disk: a device gone and
    // back under the same name and number is a changed one.
    std::string state = firstLine(sys + "/size") + " seq " + firstLine(sys + "/diskseq");
    const std::string dir = realPath(sys);
    for (const std::string& e : folderEntries(dir)) {
        const std::string part = dir + "/" + e;
        const std::string start = firstLine(part + "/start");
        if (start.empty()) continue;
        state += " " + e + ":" + start + "+" + firstLine(part + "/size");
    }
    return state;
}

class LinuxDriveBackend final : public DriveBackend {
public:
    void resolve() override {
        drives_.clear();
        for (const std::string& path : listDrivePaths()) {
            Resolved r{path, {}};
            struct stat st;
            if (path.empty() || ::stat(path.c_str(), &st) != 0)
                r.path.clear();
            else
                r.id = Identity::of(st, realPath(path));
            drives_.push_back(std::move(r));
        }
        resolved_ = true;
    }

    DrivePtr open(int n) override {
        if (!resolved_) resolve();
        if (n < 0 || static_cast<std::size_t>(n) >= drives_.size() || drives_[n].path.empty())
            return nullptr;
        const Resolved& r = drives_[n];
        OwnedFd fd(::open(r.path.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC));
        if (fd.get() < 0 && errno == EINVAL) {
            // Only a regular file may do without O_DIRECT (tmpfs refuses it):
            // a block device must never answer a mailbox read from the cache.
            struct stat st;
            if (::stat(r.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                fd = OwnedFd(::open(r.path.c_str(), O_RDWR | O_CLOEXEC | O_SYNC));
        }
        if (fd.get() < 0) return nullptr;
        // The node must still be the device discovery found there: a request
        // written to another disk would land in someone else's data.
        struct stat st;
        if (::fstat(fd.get(), &st) != 0 || !r.id.stillNamedBy(st, realPath(r.path))) return nullptr;
        std::string name = identityText(r.id, fd.get());
        const std::uint32_t sectorSize = sectorSizeOf(st, fd.get());
        return std::make_unique<LinuxDrive>(fd.release(), std::move(name), sectorSize);
    }

    DriveFacts facts(int n) override {
        if (!resolved_) resolve();
        if (n < 0 || static_cast<std::size_t>(n) >= drives_.size() || drives_[n].path.empty())
            return {};
        const Resolved& r = drives_[n];
        struct stat st;
        if (::stat(r.path.c_str(), &st) != 0) return {};
        const Identity& id = r.id;
        DriveFacts f;
        f.identity = r.path + "|" + std::to_string(id.dev) + ":" + std::to_string(id.ino) + "|" +
                     id.sysPath + "|" + id.byId + "|" + id.backing;
        if (!id.backing.empty()) {
            // Another image behind the same loop device is another drive.
            struct stat b;
            if (::stat(id.backing.c_str(), &b) == 0)
                f.identity += "|" + std::to_string(b.st_dev) + ":" + std::to_string(b.st_ino);
        }
        if (id.block)
            f.state = blockState(id);
        else
            f.state = std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec);
        return f;
    }

private:
    std::vector<Resolved> drives_;
    bool resolved_ = false;
};

}  // namespace

DriveBackend& platformDriveBackend() {
    static LinuxDriveBackend backend;
    return backend;
}

void platformSleepMs(std::uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool platformReboot() {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execlp("systemctl", "systemctl", "reboot", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace volkit
