// The Linux drive layer: drive numbering, uncached transfers on files and,
// when we may create them, on loop devices.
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

#include "platform/drive.h"
#include "platform/linux.h"
#include "shell.h"
#include "transport/transport.h"

using namespace volkit;
using volkit::test::shOut;
namespace fs = std::filesystem;

namespace {

struct EnvVar {
    std::string name;
    std::optional<std::string> old;
    EnvVar(const char* n, const std::string& v) : name(n) {
        if (const char* o = std::getenv(n)) old = o;
        setenv(n, v.c_str(), 1);
    }
    ~EnvVar() {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

struct TempDir {
    fs::path path;
    TempDir() {
        // /var/tmp is on disk, where O_DIRECT works; /tmp may be tmpfs.
        char tmpl[] = "/var/tmp/volkit-drive-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path file(const char* name, std::size_t bytes) const {
        fs::path p = path / name;
        std::ofstream(p, std::ios::binary).put('\0');
        fs::resize_file(p, bytes);
        return p;
    }
};

TEST(LinuxDrives, NaturalOrderAndExclusions) {
    using linux_drives::naturalLess;
    EXPECT_TRUE(naturalLess("sda", "sdb"));
    EXPECT_TRUE(naturalLess("sdb", "sdaa"));
    EXPECT_TRUE(naturalLess("nvme2n1", "nvme10n1"));
    EXPECT_TRUE(naturalLess("sdz", "sdaa"));
    EXPECT_TRUE(naturalLess("sdaa", "vda"));
    EXPECT_TRUE(naturalLess("vdb", "nvme0n1"));
    EXPECT_FALSE(naturalLess("vda", "vda"));
    for (const char* n : {"loop0", "ram1", "zram0", "dm-3", "md127", "sr0"})
        EXPECT_TRUE(linux_drives::excludedBlockName(n)) << n;
    for (const char* n : {"sda", "vdb", "nvme0n1", "mmcblk0"})
        EXPECT_FALSE(linux_drives::excludedBlockName(n)) << n;
}

TEST(LinuxDrives, DriveListFromEnvironment) {
    TempDir dir;
    const fs::path a = dir.file("a.img", 64 * 512), b = dir.file("b.img", 64 * 512);
    EnvVar env("VOLKIT_DRIVES", a.string() + "::" + b.string());
    driveBackend().resolve();
    EXPECT_EQ(linux_drives::listDrivePaths(), (std::vector<std::string>{a, "", b}));
    EXPECT_NE(openDrive(0), nullptr);
    EXPECT_EQ(openDrive(1), nullptr) << "an empty entry means no drive";
    EXPECT_NE(openDrive(2), nullptr);
    EXPECT_EQ(openDrive(3), nullptr);
    EXPECT_NE(openDrivePath("\\\\.\\PhysicalDrive2"), nullptr);
    EXPECT_EQ(openDrivePath("/dev/sda"), nullptr);
}

TEST(LinuxDrives, DrivePathNames) {
    EXPECT_EQ(drivePathOf(3), "\\\\.\\PhysicalDrive3");
    EXPECT_EQ(driveNumberOf("\\\\.\\PhysicalDrive15"), 15);
    for (const char* bad : {"\\\\.\\PhysicalDrive16", "\\\\.\\PhysicalDrive03",
                            "\\\\.\\PhysicalDrive", "\\\\.\\PhysicalDrive1x", "PhysicalDrive1", ""})
        EXPECT_EQ(driveNumberOf(bad), -1) << bad;
}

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
    struct Detach {
        std::string dev;
        ~Detach() { shOut("losetup -d " + dev); }
    } detach{loop};
    EnvVar env("VOLKIT_DRIVES", loop);
    driveBackend().resolve();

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
        EXPECT_EQ(pwrite(fd, raw, 512, 100 * 512), 512);
        std::free(raw);
        ::close(fd);
        std::array<std::uint8_t, 512> back{};
        EXPECT_EQ(readSector(*d, 100, back.data(), 512), 1);
        EXPECT_EQ(back[0], 0x3C);
        EXPECT_EQ(readSector(*d, 4096, back.data(), 512), 0) << "past the end of the device";
    }
    const int fdAfter =
        static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
    EXPECT_EQ(fdAfter, fdBefore) << "closing a drive closes its descriptor";
}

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

}  // namespace
