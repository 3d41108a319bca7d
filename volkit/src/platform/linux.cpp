// Linux: drive numbers to block devices, uncached sector transfers, sleep
// and restart. Nothing else in the library knows which OS it runs on.
#include "platform/linux.h"

#include <dirent.h>
#include <fcntl.h>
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
#include <vector>

#include "platform/drive.h"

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

std::vector<std::string> listDrivePaths() {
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
    if (DIR* dir = opendir("/sys/block")) {
        while (dirent* de = readdir(dir)) {
            std::string n = de->d_name;
            if (!excludedBlockName(n)) names.push_back(n);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end(), naturalLess);
    for (const std::string& n : names) paths.push_back("/dev/" + n);
    return paths;
}

}  // namespace linux_drives

namespace {

using namespace linux_drives;
constexpr std::size_t kAlign = 4096;

class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t n) : size_(n) {
        if (posix_memalign(&p_, kAlign, n ? n : kAlign) != 0) p_ = nullptr;
    }
    ~AlignedBuffer() { std::free(p_); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    void* get() const { return p_; }
    std::size_t size() const { return size_; }

private:
    void* p_ = nullptr;
    std::size_t size_;
};

class LinuxDrive final : public Drive {
public:
    explicit LinuxDrive(int fd) : fd_(fd) {}
    ~LinuxDrive() override { ::close(fd_); }

    bool read(std::uint64_t off, void* buf, std::size_t n) override {
        AlignedBuffer b(n);
        if (!b.get()) return false;
        if (!transferAll(off, n, [&](std::size_t done) {
                return ::pread(fd_, static_cast<char*>(b.get()) + done, n - done,
                               static_cast<off_t>(off + done));
            }))
            return false;
        std::memcpy(buf, b.get(), n);
        return true;
    }

    bool write(std::uint64_t off, const void* buf, std::size_t n) override {
        AlignedBuffer b(n);
        if (!b.get()) return false;
        std::memcpy(b.get(), buf, n);
        return transferAll(off, n, [&](std::size_t done) {
            return ::pwrite(fd_, static_cast<const char*>(b.get()) + done, n - done,
                            static_cast<off_t>(off + done));
        });
    }

private:
    // One transfer of the whole length; a short one is a failure, since a
    // partial sector in a mailbox is never a valid request or answer.
    template <class Op>
    bool transferAll(std::uint64_t off, std::size_t n, Op op) {
        if (off > static_cast<std::uint64_t>(INT64_MAX) - n) return false;
        ssize_t r;
        do {
            r = op(0);
        } while (r < 0 && errno == EINTR);
        return r >= 0 && static_cast<std::size_t>(r) == n;
    }

    int fd_;
};

std::string readLink(const std::string& path) {
    char buf[4096];
    if (!::realpath(path.c_str(), buf)) return {};
    return buf;
}

std::string readLine(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        if (std::fgets(buf, sizeof buf, f)) out = buf;
        std::fclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The first /dev/disk/by-id link naming the node (model and serial for
// disks), empty when there is none.
std::string byIdLink(const std::string& node) {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/dev/disk/by-id")) {
        while (dirent* de = readdir(dir)) {
            if (de->d_name[0] == '.') continue;
            const std::string link = std::string("/dev/disk/by-id/") + de->d_name;
            if (readLink(link) == node) names.push_back(de->d_name);
        }
        closedir(dir);
    }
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
            id.sysPath = readLink(sys);
            id.backing = readLine(sys + "/loop/backing_file");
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
        if (!byId.empty() && readLink("/dev/disk/by-id/" + byId) == node) now.byId = byId;
        return now == *this;
    }
    bool operator==(const Identity&) const = default;
};

struct Resolved {
    std::string path;
    Identity id;
};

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
                r.id = Identity::of(st, readLink(path));
            drives_.push_back(std::move(r));
        }
        resolved_ = true;
    }

    DrivePtr open(int n) override {
        if (!resolved_) resolve();
        if (n < 0 || static_cast<std::size_t>(n) >= drives_.size() || drives_[n].path.empty())
            return nullptr;
        const Resolved& r = drives_[n];
        int fd = ::open(r.path.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
        if (fd < 0 && errno == EINVAL) {
            // Only a regular file may do without O_DIRECT (tmpfs refuses it):
            // a block device must never answer a mailbox read from the cache.
            struct stat st;
            if (::stat(r.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                fd = ::open(r.path.c_str(), O_RDWR | O_CLOEXEC | O_SYNC);
        }
        if (fd < 0) return nullptr;
        auto drive = std::make_unique<LinuxDrive>(fd);
        // The node must still be the device discovery found there: a request
        // written to another disk would land in someone else's data.
        struct stat st;
        if (::fstat(fd, &st) != 0 || !r.id.stillNamedBy(st, readLink(r.path))) return nullptr;
        return drive;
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
