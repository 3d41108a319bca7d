// With no controller attached, a discovery pass over real disks with real
// partition tables and file systems leaves every byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "partition_tables.h"
#include "platform/drive.h"
#include "records/tables.h"
#include "shell.h"
#include "transport/transport.h"

namespace fs = std::filesystem;
using namespace volkit;
using volkit::test::sh;
using volkit::test::shOut;

namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Write requests the kernel completed on a block device since it appeared.
long writesOf(const std::string& dev) {
    std::ifstream in("/sys/block/" + fs::path(dev).filename().string() + "/stat");
    long f[5] = {};
    for (long& v : f) in >> v;
    return f[4];
}

int openFds() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Loop devices over images in a scratch folder, detached at the end.
class Disks {
public:
    Disks() {
        char tmpl[] = "/var/tmp/volkit-lost-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~Disks() {
        for (const std::string& l : loops_) sh("losetup -d " + l);
        fs::remove_all(dir_);
    }
    std::string image(const std::string& name) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).put('\0');
        fs::resize_file(p, 16 << 20);
        return p;
    }
    std::string attach(const std::string& img) {
        const std::string l = shOut("losetup --find --show --direct-io=on " + img);
        if (l.rfind("/dev/loop", 0) == 0) loops_.push_back(l);
        return l;
    }
    const std::vector<std::string>& loops() const { return loops_; }

private:
    fs::path dir_;
    std::vector<std::string> loops_;
};

void must(int rc, const std::string& what) { ASSERT_EQ(rc, 0) << what; }

TEST(NothingLost, DiscoveryWithoutAControllerChangesNoByte) {
    if (geteuid() != 0 || !fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "needs root and loop devices";
    Disks disks;

    // Tables and file systems are written into the images before they are
    // attached: partition nodes of loop devices need a device manager.
    const std::string gpt = disks.image("gpt.img");
    must(sh("sgdisk -n 1:2048:+4M -n 2:0:0 " + gpt), "sgdisk");
    must(sh("mkfs.ext4 -q -F -E offset=1048576 " + gpt + " 4M"), "mkfs.ext4 in a GPT partition");
    must(sh("mkfs.vfat --offset 10240 " + gpt + " 4096"), "mkfs.vfat in a GPT partition");

    const std::string mbr = disks.image("mbr.img");
    must(sh("echo 'start=2048, size=16384, type=83' | sfdisk -q " + mbr), "sfdisk");
    must(sh("mkfs.vfat --offset 2048 " + mbr + " 8192"), "mkfs.vfat in an MBR partition");

    const std::string packed = disks.image("packed.img");
    must(sh("sgdisk -a 1 -n 1:34:+1M -n 2:0:+1M " + packed), "sgdisk packed");

    const std::string ext4 = disks.image("whole-ext4.img");
    must(sh("mkfs.ext4 -q -F " + ext4), "mkfs.ext4 on a whole disk");
    const std::string vfat = disks.image("whole-vfat.img");
    must(sh("mkfs.vfat -I " + vfat), "mkfs.vfat on a whole disk");

    // A GPT whose header announces an entry table that overflows 32 bits,
    // and one that announces millions of entries.
    const std::string corrupt = disks.image("corrupt-gpt.img");
    must(sh("sgdisk -n 1:2048:+4M " + corrupt), "sgdisk corrupt");
    must(sh("printf '\\377\\377\\377\\177\\000\\001\\000\\000' | dd of=" + corrupt +
            " bs=1 seek=592 conv=notrunc"),
         "corrupt header");
    const std::string huge = disks.image("huge-gpt.img");
    must(sh("sgdisk -n 1:2048:+4M " + huge), "sgdisk huge");
    must(sh("printf '\\000\\011\\075\\000' | dd of=" + huge + " bs=1 seek=592 conv=notrunc"),
         "millions of entries");
    volkit::test::sealGptHeaderOf(huge);  // a header a tool could have written: its CRC holds

    const std::string blank = disks.image("blank.img");
    for (const std::string& img : {gpt, mbr, packed, ext4, vfat, corrupt, huge, blank})
        ASSERT_EQ(disks.attach(img).rfind("/dev/loop", 0), 0u) << img;

    std::vector<long> writesBefore;
    for (const std::string& l : disks.loops()) writesBefore.push_back(writesOf(l));
    std::vector<std::string> before;
    std::string drives;
    for (const std::string& l : disks.loops()) {
        before.push_back(contents(l));
        drives += (drives.empty() ? "" : ":") + l;
    }
    setenv("VOLKIT_DRIVES", drives.c_str(), 1);
    setSleepHook([](std::uint32_t) {});
    resetTables();

    const int fds = openFds();
    CtrlInfo table[8];
    std::memset(table, 0x5A, sizeof table);
    EXPECT_EQ(_InitAllController_(table), 0);
    EXPECT_EQ(_InitAllController_(table), 0);
    EXPECT_EQ(openFds(), fds) << "every drive opened was closed";
    const CtrlInfo zero{};
    for (const CtrlInfo& c : table) EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);

    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(contents(disks.loops()[i]) == before[i]) << disks.loops()[i] << " changed";

    // The partitioned and blank disks really were borrowed from (and put
    // back); whole-disk file systems and lying tables were never written.
    const bool borrowed[8] = {true, true, true, false, false, false, true, true};
    for (std::size_t i = 0; i < 8; ++i) {
        const long writes = writesOf(disks.loops()[i]) - writesBefore[i];
        if (borrowed[i])
            EXPECT_GT(writes, 0) << disks.loops()[i];
        else
            EXPECT_EQ(writes, 0) << disks.loops()[i];
    }

    setSleepHook({});
    unsetenv("VOLKIT_DRIVES");
    driveBackend().resolve();
    resetTables();
}

}  // namespace
