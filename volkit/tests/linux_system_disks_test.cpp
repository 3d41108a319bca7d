// Disks of the running system are left out of discovery: machines described
// as /proc and /sys trees in a folder, and the machine the tests run on.
#include "platform/linux_system_disks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "drive_files.h"
#include "platform/linux.h"
#include "platform/linux_files.h"

using namespace volkit;
using volkit::test::EnvVar;
using volkit::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A machine's block devices, mounts and swap areas as the kernel shows them
// under /sys and /proc, in a folder.
class FakeMachine {
public:
    // Builds the folder skeleton that listDrivePaths is pointed at, and starts proc/swaps with
    // only its header line so that a machine with no swap call lists no swap area. root_ is set
    // from dir_.path, which works only because dir_ is declared before root_ and so is built
    // first.
    FakeMachine() : root_(dir_.path) {
        for (const char* d : {"sys/block", "sys/class/block", "sys/dev/block", "proc/self"})
            fs::create_directories(root_ / d);
        write("proc/swaps", "Filename\tType\tSize\tUsed\tPriority\n");
    }

    std::string root() const { return root_.string(); }

    // A whole disk, or a device over others (md, device-mapper) when it has
    // slaves; dmName is a device-mapper device's name (/dev/mapper/<name>).
    void disk(const std::string& name, const std::string& dev,
              const std::vector<std::string>& slaves = {}, const std::string& dmName = "") {
        // Every device made here, whole disk or stacked device alike, gets its folder under
        // sys/devices/virtual/block, and partitions are nested inside it later, so a partition's
        // parent folder is always its disk.
        const fs::path d = root_ / "sys/devices/virtual/block" / name;
        add(name, d, dev);
        // Only disks get an entry in sys/block; partitions are reached only through
        // sys/class/block and sys/dev/block, which add sets up.
        fs::create_directory_symlink(d, root_ / "sys/block" / name);
        for (const std::string& s : slaves)
            fs::create_directory_symlink(devices_.at(s), d / "slaves" / s);
        if (!dmName.empty()) {
            fs::create_directories(d / "dm");
            // The name is what ties a /dev/mapper path to its dm-N device; the swap case on
            // /dev/mapper/vg-swap is found only through this file.
            std::ofstream(d / "dm/name") << dmName << "\n";
        }
    }
    void partition(const std::string& disk, const std::string& name, const std::string& dev) {
        // The disk must already exist (at() throws otherwise); the partition folder goes inside
        // the disk's folder, so its parent is the disk.
        const fs::path d = devices_.at(disk) / name;
        add(name, d, dev);
        // Writes the name's last character, for example "2" for sda2 or nvme0n1p2; the file's
        // presence is what marks the folder as a partition.
        std::ofstream(d / "partition") << name.back() << "\n";
    }
    // A mountinfo line: the device number is the truth, source only text.
    void mount(const std::string& point, const std::string& dev, const std::string& source,
               const std::string& type = "ext4") {
        // Ids start at 20 and rise with each call; the parent id is always 1. For example,
        // mount("/", "8:2", "/dev/root") adds "20 1 8:2 / / rw,relatime shared:1 - ext4 /dev/root
        // rw".
        mounts_ += std::to_string(20 + mountCount_++) + " 1 " + dev + " / " + point +
                   " rw,relatime shared:1 - " + type + " " + source + " rw\n";
        // The whole accumulated text is written again each time, because write truncates the file.
        write("proc/self/mountinfo", mounts_);
    }
    void swap(const std::string& path, const std::string& type = "partition") {
        // Appends one tab-separated line; the size, used and priority columns are the same fixed
        // values on every call.
        std::ofstream(root_ / "proc/swaps", std::ios::app)
            << path << "\t" << type << "\t1048572\t0\t-2\n";
    }
    void btrfs(const std::string& uuid, const std::vector<std::string>& members) {
        // One link per member under sys/fs/btrfs/<uuid>/devices; members must already be added,
        // because at() throws for an unknown name.
        const fs::path d = root_ / "sys/fs/btrfs" / uuid / "devices";
        fs::create_directories(d);
        for (const std::string& m : members) fs::create_directory_symlink(devices_.at(m), d / m);
    }
    void write(const std::string& rel, const std::string& text) {
        // Truncates any earlier content; the parent folder must already exist, as proc and sys do
        // after the constructor runs.
        std::ofstream(root_ / rel) << text;
    }

private:
    // Registers a device in three views: its own folder holding the "dev" file and an empty slaves
    // folder, a link by name in sys/class/block, and a link by "major:minor" in sys/dev/block. The
    // folder is also recorded in devices_ for later slaves, partitions and btrfs members.
    void add(const std::string& name, const fs::path& d, const std::string& dev) {
        fs::create_directories(d / "slaves");
        std::ofstream(d / "dev") << dev << "\n";
        fs::create_directory_symlink(d, root_ / "sys/class/block" / name);
        fs::create_directory_symlink(d, root_ / "sys/dev/block" / dev);
        devices_[name] = d;
    }

    TempDir dir_;
    fs::path root_;
    // Maps each added device name to its folder, for partition, slave and btrfs lookups.
    std::map<std::string, fs::path> devices_;
    // Every mountinfo line written so far, since each mount call rewrites the file whole.
    std::string mounts_;
    int mountCount_ = 0;
};

struct Case {
    const char* what;
    std::function<void(FakeMachine&)> build;
    // There is one entry per whole disk, with an empty string holding the place of a system disk
    // so the disks after it keep their positions. Stacked devices such as md, device-mapper and
    // loop never take a place at all.
    std::vector<std::string> drives;  // what listDrivePaths gives
};

const Case kCases[] = {
    {"root on a partition, named by a source text that exists nowhere",
     [](FakeMachine& m) {
         m.disk("sda", "8:0");
         m.partition("sda", "sda1", "8:1");
         m.partition("sda", "sda2", "8:2");
         m.disk("sdb", "8:16");
         // 8:2 is sda2, so sda is a system disk even though /dev/root exists nowhere in the tree.
         m.mount("/", "8:2", "/dev/root");
     },
     {"", "/dev/sdb"}},
    {"root on LVM over md over two disks",
     [](FakeMachine& m) {
         m.disk("sda", "8:0");
         m.disk("sdb", "8:16");
         m.disk("sdc", "8:32");
         m.partition("sda", "sda1", "8:1");
         m.partition("sdb", "sdb1", "8:17");
         m.disk("md0", "9:0", {"sda1", "sdb1"});
         m.disk("dm-0", "253:0", {"md0"}, "vg-root");
         // dm-0 leads through md0 to sda1 and sdb1, so both sda and sdb are blanked while md0 and
         // dm-0 take no place in the list.
         m.mount("/", "253:0", "/dev/mapper/vg-root");
     },
     {"", "", "/dev/sdc"}},
    {"root on a whole disk with no partition table",
     [](FakeMachine& m) {
         m.disk("vda", "254:0");
         m.disk("vdb", "254:16");
         // The device number 254:0 belongs to vda itself, and there is no partition in between.
         m.mount("/", "254:0", "/dev/vda");
     },
     {"", "/dev/vdb"}},
    {"swap on its own disk",
     [](FakeMachine& m) {
         m.disk("sda", "8:0");
         m.partition("sda", "sda1", "8:1");
         m.disk("sdb", "8:16");
         m.partition("sdb", "sdb1", "8:17");
         m.disk("sdc", "8:32");
         m.mount("/", "8:1", "/dev/sda1");
         m.swap("/dev/sdb1");
     },
     {"", "", "/dev/sdc"}},
    {"swap on a device-mapper device named under /dev/mapper",
     [](FakeMachine& m) {
         m.disk("sda", "8:0");
         m.disk("sdb", "8:16");
         m.partition("sdb", "sdb2", "8:18");
         m.disk("dm-1", "253:1", {"sdb2"}, "vg-swap");
         // There is no mount call, so proc/self/mountinfo is never written; only the swap line,
         // found through dm-1's dm/name and its slave sdb2, blanks sdb.
         m.swap("/dev/mapper/vg-swap");
     },
     {"/dev/sda", ""}},
    {"/boot/efi on another disk than root",
     [](FakeMachine& m) {
         m.disk("nvme0n1", "259:0");
         m.partition("nvme0n1", "nvme0n1p2", "259:2");
         m.disk("sda", "8:0");
         m.partition("sda", "sda1", "8:1");
         m.disk("sdb", "8:16");
         m.mount("/", "259:2", "/dev/nvme0n1p2");
         // Here sdb comes second of three, so the list is not in the order the disks were added;
         // only sdb is free, because root is on nvme0n1 and /boot/efi is on sda.
         m.mount("/boot/efi", "8:1", "/dev/sda1", "vfat");
     },
     {"", "/dev/sdb", ""}},
    {"/home, /var and /usr each on a disk of its own",
     [](FakeMachine& m) {
         m.disk("sda", "8:0");
         m.disk("sdb", "8:16");
         m.disk("sdc", "8:32");
         m.disk("sdd", "8:48");
         m.mount("/home", "8:0", "/dev/sda");
         m.mount("/var", "8:16", "/dev/sdb");
         m.mount("/usr", "8:32", "/dev/sdc");
     },
     {"", "", "", "/dev/sdd"}},
    {"nothing mounted",
     [](FakeMachine& m) {
         m.disk("sda", "8:0");
         m.partition("sda", "sda1", "8:1");
         m.disk("sdb", "8:16");
         // An empty mountinfo file with no swap lines leaves every disk a candidate; the partition
         // sda1 adds no entry of its own.
         m.write("proc/self/mountinfo", "");
     },
     {"/dev/sda", "/dev/sdb"}},
    {"an unrelated mount leaves its disk a candidate",
     [](FakeMachine& m) {
         m.disk("sda", "8:0");
         m.partition("sda", "sda1", "8:1");
         m.disk("sdb", "8:16");
         m.partition("sdb", "sdb1", "8:17");
         m.mount("/", "8:1", "/dev/sda1");
         m.mount("/mnt/data", "8:17", "/dev/sdb1");
         // "\040" is mountinfo's octal escape for a space; neither mount point counts as a system
         // mount point, so sdb stays listed.
         m.mount("/mnt/my\\040home", "8:17", "/dev/sdb1");
     },
     {"", "/dev/sdb"}},
    {"a source text naming another disk than the device number",
     [](FakeMachine& m) {
         m.disk("sda", "8:0");
         m.partition("sda", "sda1", "8:1");
         m.disk("sdb", "8:16");
         m.partition("sdb", "sdb1", "8:17");
         // The source text names sdb1, but 8:1 is sda1, so sda is blanked and sdb is not.
         m.mount("/", "8:1", "/dev/sdb1");
     },
     {"", "/dev/sdb"}},
    {"root on btrfs over two disks, with an anonymous device number",
     [](FakeMachine& m) {
         m.disk("sda", "8:0");
         m.partition("sda", "sda2", "8:2");
         m.disk("sdb", "8:16");
         m.partition("sdb", "sdb1", "8:17");
         m.disk("sdc", "8:32");
         m.btrfs("0c5e6f1a-8d2b-4c3e-9f00-5a1b2c3d4e5f", {"sda2", "sdb1"});
         // Major 0 matches no block device; sda and sdb are both blanked, so every member listed
         // for the btrfs file system counts, not only the device the source text names.
         m.mount("/", "0:35", "/dev/sda2", "btrfs");
     },
     {"", "", "/dev/sdc"}},
    {"loop, md and device-mapper devices are never drives",
     [](FakeMachine& m) {
         m.disk("loop0", "7:0");
         m.disk("sda", "8:0");
         m.disk("md0", "9:0", {"sda"});
         m.disk("dm-0", "253:0", {"loop0"}, "scratch");
         // /srv is no system mount point, so sda stays a candidate even though md0 is built over
         // it.
         m.mount("/srv", "253:0", "/dev/mapper/scratch");
     },
     {"/dev/sda"}},
};

TEST(LinuxSystemDisks, SystemDisksKeepTheirNumbersButAreNoCandidates) {
    // Unsets VOLKIT_DRIVES for this scope, so the list comes from the described tree rather than
    // from names given in the variable.
    EnvVar env("VOLKIT_DRIVES", std::nullopt);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh machine for each case, because mounts, swaps and links build up within one
        // FakeMachine.
        FakeMachine m;
        c.build(m);
        EXPECT_EQ(linux_drives::listDrivePaths(m.root()), c.drives);
    }
}

TEST(LinuxSystemDisks, ASwapFileCountsForTheDiskOfItsFileSystem) {
    EnvVar env("VOLKIT_DRIVES", std::nullopt);
    FakeMachine m;
    // The swap file is real, so its file system's device number is the one
    // stat gives here; the described machine has that device as sdb's
    // partition.
    m.write("swapfile", "");
    struct stat st {};
    // stat gives the device number of the file system that really holds the temporary folder;
    // major 0 (for example tmpfs) cannot be tied to any described disk, so the test is skipped.
    ASSERT_EQ(::stat((m.root() + "/swapfile").c_str(), &st), 0);
    if (major(st.st_dev) == 0) GTEST_SKIP() << "the temporary folder has no block device";
    const std::string dev =
        std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    // Device numbers for local use, which no real file system here has.
    m.disk("sda", "241:0");
    m.disk("sdb", "242:0");
    m.partition("sdb", "sdb3", dev);
    // The path is given from the described root and has the type "file", so it resolves to the
    // file written above; its device number leads to sdb3 and so to sdb.
    m.swap("/swapfile", "file");
    EXPECT_EQ(linux_drives::listDrivePaths(m.root()), (std::vector<std::string>{"/dev/sda", ""}));
}

TEST(LinuxSystemDisks, NamingASystemDiskStillReachesIt) {
    FakeMachine m;
    m.disk("sda", "8:0");
    m.mount("/", "8:0", "/dev/sda");
    {
        EnvVar env("VOLKIT_DRIVES", std::nullopt);
        ASSERT_EQ(linux_drives::listDrivePaths(m.root()), std::vector<std::string>{""});
    }
    EnvVar env("VOLKIT_DRIVES", "/dev/sda");
    // Naming the disk in VOLKIT_DRIVES returns it even though it holds root.
    EXPECT_EQ(linux_drives::listDrivePaths(m.root()), std::vector<std::string>{"/dev/sda"});
}

TEST(LinuxSystemDisks, MountPointsThatMakeASystemDisk) {
    for (const char* p : {"/", "/boot", "/boot/efi", "/efi", "/usr", "/var", "/home"})
        EXPECT_TRUE(linux_drives::systemMountPoint(p)) << p;
    // Only an exact match counts: folders below a system mount point, such as /home/user, and the
    // empty string are not system mount points.
    for (const char* p : {"/mnt/data", "/media/usb", "/srv", "/home/user", "/var/lib/x", ""})
        EXPECT_FALSE(linux_drives::systemMountPoint(p)) << p;
}

// The machine the tests run on: the disk holding / (when / is on a disk)
// is not a candidate.
TEST(LinuxSystemDisks, TheDiskOfThisMachinesRootIsNoCandidate) {
    EnvVar env("VOLKIT_DRIVES", std::nullopt);
    struct stat st {};
    ASSERT_EQ(::stat("/", &st), 0);
    if (major(st.st_dev) == 0) GTEST_SKIP() << "/ is on no block device here";
    // realPath of the sys/dev/block link gives the device's folder; when that folder holds a
    // "partition" file, its parent is the whole disk.
    std::string dev = linux_drives::realPath("/sys/dev/block/" + std::to_string(major(st.st_dev)) +
                                             ":" + std::to_string(minor(st.st_dev)));
    ASSERT_FALSE(dev.empty());
    if (fs::exists(dev + "/partition")) dev = fs::path(dev).parent_path().string();
    const std::string disk = "/dev/" + fs::path(dev).filename().string();
    // With no root argument, the real machine is read.
    const std::vector<std::string> drives = linux_drives::listDrivePaths();
    EXPECT_EQ(std::count(drives.begin(), drives.end(), disk), 0) << disk;
    EXPECT_TRUE(linux_drives::systemDiskNames().count(fs::path(dev).filename().string())) << disk;
}

}  // namespace
