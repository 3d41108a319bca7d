// The Linux drive layer: drive numbering, uncached transfers on files and,
// when we may create them, on loop devices.
#include "platform/linux_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "drive_files.h"
#include "platform/drive.h"
#include "platform/linux.h"
#include "shell.h"
#include "transport/transport.h"

using namespace volkit;
using volkit::test::EnvVar;
using volkit::test::shOut;
using volkit::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The expected pairs fix the order: within one family a shorter name sorts first (sdz before
// sdaa), digit runs compare by value (nvme2n1 before nvme10n1 although "1" < "2"), sd names come
// before vd names and vd before nvme, and a name is not less than itself.
TEST(LinuxDrives, NaturalOrderAndExclusions) {
    using linux_drives::naturalLess;
    EXPECT_TRUE(naturalLess("sda", "sdb"));
    EXPECT_TRUE(naturalLess("sdb", "sdaa"));
    EXPECT_TRUE(naturalLess("nvme2n1", "nvme10n1"));
    EXPECT_TRUE(naturalLess("sdz", "sdaa"));
    EXPECT_TRUE(naturalLess("sdaa", "vda"));
    EXPECT_TRUE(naturalLess("vdb", "nvme0n1"));
    EXPECT_FALSE(naturalLess("vda", "vda"));
    // Each of these names is expected to be excluded, while the ordinary disk names below are not.
    for (const char* n : {"loop0", "ram1", "zram0", "dm-3", "md127", "sr0"})
        EXPECT_TRUE(linux_drives::excludedBlockName(n)) << n;
    for (const char* n : {"sda", "vdb", "nvme0n1", "mmcblk0"})
        EXPECT_FALSE(linux_drives::excludedBlockName(n)) << n;
}

// A double colon yields an empty entry, so the list is a, "", b and drive numbers are positions in
// it: the empty slot keeps number 1 but opens nothing, and number 3 lies past the end.
TEST(LinuxDrives, DriveListFromEnvironment) {
    TempDir dir;
    const fs::path a = dir.file("a.img", 64 * 512), b = dir.file("b.img", 64 * 512);
    EnvVar env("VOLKIT_DRIVES", a.string() + "::" + b.string());
    // Resolving after the variable is set makes the backend take this list; later tests rely on
    // the same order.
    driveBackend().resolve();
    EXPECT_EQ(linux_drives::listDrivePaths(), (std::vector<std::string>{a, "", b}));
    EXPECT_NE(openDrive(0), nullptr);
    EXPECT_EQ(openDrive(1), nullptr) << "an empty entry means no drive";
    EXPECT_NE(openDrive(2), nullptr);
    EXPECT_EQ(openDrive(3), nullptr);
    // PhysicalDrive2 maps to position 2, which is b; /dev/sda is a real path but not in the list,
    // so it is not opened.
    EXPECT_NE(openDrivePath("\\\\.\\PhysicalDrive2"), nullptr);
    EXPECT_EQ(openDrivePath("/dev/sda"), nullptr);
}

// Numbers 0 to 15 are accepted; 16, a leading zero, no digits, trailing characters or a missing
// prefix all give -1.
TEST(LinuxDrives, DrivePathNames) {
    EXPECT_EQ(drivePathOf(3), "\\\\.\\PhysicalDrive3");
    EXPECT_EQ(driveNumberOf("\\\\.\\PhysicalDrive15"), 15);
    for (const char* bad : {"\\\\.\\PhysicalDrive16", "\\\\.\\PhysicalDrive03",
                            "\\\\.\\PhysicalDrive", "\\\\.\\PhysicalDrive1x", "PhysicalDrive1", ""})
        EXPECT_EQ(driveNumberOf(bad), -1) << bad;
}

// readSector and writeSector return 1 on success and 0 on failure; the file has 64 sectors, so
// sector 64 starts exactly at its end.
TEST(LinuxDrives, SectorTransfersOnAFile) {
    TempDir dir;
    const fs::path a = dir.file("a.img", 64 * 512);
    EnvVar env("VOLKIT_DRIVES", a.string());
    driveBackend().resolve();
    {
        DrivePtr d = openDrive(0);
        ASSERT_NE(d, nullptr);
        std::array<std::uint8_t, 512> s;
        s.fill(0xAB);
        EXPECT_EQ(writeSector(*d, 40, s.data(), 512), 1);
        std::array<std::uint8_t, 512> back{};
        EXPECT_EQ(readSector(*d, 40, back.data(), 512), 1);
        EXPECT_EQ(back, s);
        EXPECT_EQ(readSector(*d, 64, back.data(), 512), 0) << "a short read past the end fails";
    }
    // The drive is closed first, then the file is read directly: byte 40 * 512 = 20480 must hold
    // the written pattern.
    std::ifstream in(a, std::ios::binary);
    in.seekg(40 * 512);
    EXPECT_EQ(in.get(), 0xAB);
}

TEST(LinuxDrives, UncachedTransfersOnALoopDevice) {
    if (geteuid() != 0 || !fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "needs root and loop devices";
    TempDir dir;
    const fs::path img = dir.file("loop.img", 1 << 20);
    const std::string loop =
        shOut("losetup --find --show --direct-io=on " + img.string() + " 2>/dev/null");
    if (loop.rfind("/dev/loop", 0) != 0) GTEST_SKIP() << "no free loop device";
    // The destructor detaches the loop device even when an ASSERT returns early.
    struct Detach {
        std::string dev;
        ~Detach() { shOut("losetup -d " + dev); }
    } detach{loop};
    EnvVar env("VOLKIT_DRIVES", loop);
    driveBackend().resolve();

    // Counting entries of /proc/self/fd before and after shows whether the drive's descriptor is
    // closed; the iterator's own descriptor appears in both counts, so it cancels out.
    const int fdBefore =
        static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
    {
        DrivePtr d = openDrive(0);
        ASSERT_NE(d, nullptr);
        std::array<std::uint8_t, 512> s;
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i * 3);
        EXPECT_EQ(writeSector(*d, 100, s.data(), 512), 1);
        // Another writer behind the library's back: an uncached read sees it.
        const int fd = ::open(loop.c_str(), O_RDWR | O_DIRECT);
        ASSERT_GE(fd, 0);
        void* raw = nullptr;
        ASSERT_EQ(posix_memalign(&raw, 4096, 512), 0);
        std::memset(raw, 0x3C, 512);
        // Byte offset 100 * 512 = 51200 is the same sector 100 the drive wrote.
        EXPECT_EQ(pwrite(fd, raw, 512, 100 * 512), 512);
        std::free(raw);
        ::close(fd);
        std::array<std::uint8_t, 512> back{};
        EXPECT_EQ(readSector(*d, 100, back.data(), 512), 1);
        EXPECT_EQ(back[0], 0x3C);
        // The 1 << 20 byte image holds 2048 sectors of 512, so sector 4096 is past the end.
        EXPECT_EQ(readSector(*d, 4096, back.data(), 512), 0) << "past the end of the device";
    }
    const int fdAfter =
        static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
    EXPECT_EQ(fdAfter, fdBefore) << "closing a drive closes its descriptor";
}

// The name stays the same but the file behind it changes, so the open is refused until another
// resolve records the new file.
TEST(LinuxDrives, ANodeThatNowNamesAnotherDeviceIsNotOpened) {
    TempDir dir;
    const fs::path a = dir.file("a.img", 64 * 512);
    EnvVar env("VOLKIT_DRIVES", a.string());
    driveBackend().resolve();
    ASSERT_NE(openDrive(0), nullptr);
    // Another file takes the name, as a new disk takes a freed device name.
    const fs::path other = dir.file("other.img", 64 * 512);
    fs::rename(other, a);
    EXPECT_EQ(openDrive(0), nullptr);
    driveBackend().resolve();
    EXPECT_NE(openDrive(0), nullptr) << "the next discovery pass takes the new device";
}

TEST(LinuxDrives, ALoopDeviceReattachedToAnotherImageIsNotOpened) {
    if (geteuid() != 0 || !fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "needs root and loop devices";
    TempDir dir;
    const fs::path one = dir.file("one.img", 1 << 20), two = dir.file("two.img", 1 << 20);
    const std::string loop =
        shOut("losetup --find --show --direct-io=on " + one.string() + " 2>/dev/null");
    if (loop.rfind("/dev/loop", 0) != 0) GTEST_SKIP() << "no free loop device";
    EnvVar env("VOLKIT_DRIVES", loop);
    driveBackend().resolve();
    EXPECT_NE(openDrive(0), nullptr);
    shOut("losetup -d " + loop);
    const std::string again =
        shOut("losetup --direct-io=on " + loop + " " + two.string() + " 2>&1 && echo ok");
    struct Detach {
        std::string dev;
        ~Detach() { shOut("losetup -d " + dev); }
    } detach{loop};
    if (again.find("ok") == std::string::npos) GTEST_SKIP() << "loop device taken meanwhile";
    EXPECT_EQ(openDrive(0), nullptr);
}

// Why a transfer failed is the errno of the failure, a short transfer being
// an I/O error; a transfer that succeeds clears it.
TEST(LinuxDrives, FailureReasons) {
    TempDir dir;
    const fs::path img = dir.file("a.img", 64 * 512);
    struct Case {
        const char* what;
        int openFlags;
        bool write;
        std::uint64_t off;
        std::size_t n;
        int error;
    };
    // The file is 64 * 512 = 32768 bytes: the first case starts at that end, the second starts 512
    // bytes before it and asks for 1024, a short read reported as EIO; UINT64_MAX - 100 does not
    // fit a file offset, giving EOVERFLOW.
    const Case cases[] = {
        {"read past the end", O_RDWR, false, 64 * 512, 512, EIO},
        {"read running over the end", O_RDWR, false, 63 * 512, 1024, EIO},
        {"read on a descriptor open for writing", O_WRONLY, false, 0, 512, EBADF},
        {"write on a descriptor open for reading", O_RDONLY, true, 0, 512, EBADF},
        {"offset no file offset holds", O_RDWR, false, UINT64_MAX - 100, 512, EOVERFLOW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = ::open(img.c_str(), c.openFlags | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        linux_drives::LinuxDrive d(fd, "", 512);
        std::array<std::uint8_t, 1024> buf{};
        EXPECT_EQ(d.lastError(), 0) << "nothing failed yet";
        EXPECT_FALSE(c.write ? d.write(c.off, buf.data(), c.n) : d.read(c.off, buf.data(), c.n));
        EXPECT_EQ(d.lastError(), c.error);
        // The follow-up transfer must suit the open mode: a read-only descriptor can only read,
        // the others write sector 1, which also works on a write-only descriptor.
        const bool ok =
            c.openFlags == O_RDONLY ? d.read(0, buf.data(), 512) : d.write(512, buf.data(), 512);
        EXPECT_TRUE(ok);
        EXPECT_EQ(d.lastError(), 0) << "a transfer that worked";
    }

    EnvVar env("VOLKIT_DRIVES", img.string());
    driveBackend().resolve();
    DrivePtr d = openDrive(0);
    ASSERT_NE(d, nullptr);
    std::array<std::uint8_t, 512> s{};
    // Sector 64 is past the end, and lastError through the backend's drive gives the same EIO as
    // the direct case.
    EXPECT_EQ(readSector(*d, 64, s.data(), 512), 0);
    EXPECT_EQ(d->lastError(), EIO) << "through the platform backend";
}

// Builds the expected identity string "file/<st_dev>:<st_ino>" from stat, or a text no identity
// would equal when stat fails.
std::string fileIdentityOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return "no such file";
    return "file/" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// An image file is known by its file system and inode: the same under any
// name and at every opening, another for another file.
TEST(LinuxDrives, IdentityAndSectorSizeOfImageFiles) {
    TempDir dir;
    const fs::path a = dir.file("a.img", 64 * 512), b = dir.file("b.img", 64 * 512);
    const fs::path alias = dir.path / "alias.img";
    // A hard link shares the inode, so the alias must have the same identity as a.
    fs::create_hard_link(a, alias);
    // Single colons give three entries: a, b and the alias at position 2.
    EnvVar env("VOLKIT_DRIVES", a.string() + ":" + b.string() + ":" + alias.string());
    driveBackend().resolve();

    const auto identity = [](int n) {
        DrivePtr d = openDrive(n);
        return d ? d->identity() : "not opened";
    };
    const std::string first = identity(0);
    EXPECT_EQ(first, fileIdentityOf(a));
    EXPECT_EQ(identity(0), first) << "opened again";
    driveBackend().resolve();
    EXPECT_EQ(identity(0), first) << "after another discovery pass";
    EXPECT_EQ(identity(2), first) << "the same file by another name";
    EXPECT_EQ(identity(1), fileIdentityOf(b));
    EXPECT_NE(identity(1), first);

    for (int n = 0; n < 3; ++n) {
        DrivePtr d = openDrive(n);
        ASSERT_NE(d, nullptr) << n;
        EXPECT_EQ(d->logicalSectorSize(), 512u) << n;
    }
}

// A loop device tells its logical sector size, and is known by its backing
// file: the same device whether reached through the loop or as the file.
TEST(LinuxDrives, LoopDeviceIdentityAndSectorSize) {
    if (geteuid() != 0 || !fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "needs root and loop devices";
    // Running with 4096 as well as 512 shows the size is read from the device, not assumed.
    for (const unsigned sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        TempDir dir;
        const fs::path img = dir.file("loop.img", 1 << 20);
        const std::string loop =
            shOut("losetup --find --show --direct-io=on --sector-size " +
                  std::to_string(sectorSize) + " " + img.string() + " 2>/dev/null");
        if (loop.rfind("/dev/loop", 0) != 0) GTEST_SKIP() << "no free loop device";
        struct Detach {
            std::string dev;
            ~Detach() { shOut("losetup -d " + dev); }
        } detach{loop};
        EnvVar env("VOLKIT_DRIVES", loop + ":" + img.string());
        driveBackend().resolve();
        DrivePtr viaLoop = openDrive(0);
        ASSERT_NE(viaLoop, nullptr);
        EXPECT_EQ(viaLoop->logicalSectorSize(), sectorSize);
        // The loop device's identity is that of its backing file, so both entries below name one
        // device.
        EXPECT_EQ(viaLoop->identity(), fileIdentityOf(img));
        DrivePtr viaFile = openDrive(1);
        ASSERT_NE(viaFile, nullptr);
        EXPECT_EQ(viaFile->identity(), viaLoop->identity());
    }
}

}  // namespace
