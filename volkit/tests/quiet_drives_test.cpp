// Drives that showed no controller are left alone by later discovery passes
// while they stay the same device in the same state, and probed again on the
// first pass after they change. The kernel's I/O counters say whether a pass
// touched a loop device, a watch on the backend whether it opened a drive at
// all, and the lock-sector trace whether it probed an image file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "emu_daemon.h"
#include "io_counters.h"
#include "loop_disks.h"
#include "platform/drive.h"
#include "records/tables.h"
#include "shell.h"
#include "transport/trace.h"
#include "transport/transport.h"

namespace fs = std::filesystem;
using namespace volkit;
using namespace volkit::test;

namespace {

bool haveLoopDevices() { return geteuid() == 0 && fs::exists("/dev/loop-control"); }

struct TestDrive {
    std::string path;
    bool block = true;  // a loop device; else an image file named directly
};

std::string driveList(const std::vector<TestDrive>& drives) {
    std::string v;
    for (const TestDrive& d : drives) v += (v.empty() ? "" : ":") + d.path;
    return v;
}

// What one discovery pass did to each drive.
struct Pass {
    std::uint8_t found = 0;
    CtrlInfo table[8] = {};
    std::vector<IoCounters> io;  // per drive, zero for image files
    std::set<int> opened;        // drives the pass opened
    std::set<int> lookedUp;      // drives the trace shows a lock-sector lookup on
    double ms = 0;

    // Touched by the kernel's account, or for a file by the library's own.
    bool probed(const std::vector<TestDrive>& drives, int n) const {
        return drives[n].block ? io[n].moved() : lookedUp.count(n) > 0;
    }
};

// The drive number a trace line names, or -1.
int driveNamedIn(const std::string& line) {
    const auto at = line.find("PhysicalDrive");
    if (at == std::string::npos) return -1;
    return std::atoi(line.c_str() + at + 13);
}

// The platform's backend, with the numbers of the drives opened noted.
class OpenWatch final : public DriveBackend {
public:
    explicit OpenWatch(std::set<int>& opened) : opened_(opened) { setDriveBackend(this); }
    ~OpenWatch() override { setDriveBackend(nullptr); }
    void resolve() override { platformDriveBackend().resolve(); }
    DriveFacts facts(int n) override { return platformDriveBackend().facts(n); }
    DrivePtr open(int n) override {
        opened_.insert(n);
        return platformDriveBackend().open(n);
    }

private:
    std::set<int>& opened_;
};

Pass runPass(const std::vector<TestDrive>& drives) {
    Pass p;
    OpenWatch watch(p.opened);
    settleDevices();
    std::vector<IoCounters> before;
    for (const TestDrive& d : drives)
        before.push_back(d.block ? ioCountersOf(d.path) : IoCounters{});

    // What VOLKIT_TRACE=2 switches on at load: main and lock-sector lines.
    g_TraceOn = g_LockTraceOn = true;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    p.found = _InitAllController_(p.table);
    p.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::string out = testing::internal::GetCapturedStdout();
    g_TraceOn = g_LockTraceOn = false;

    settleDevices();
    for (std::size_t i = 0; i < drives.size(); ++i)
        p.io.push_back(drives[i].block ? ioCountersOf(drives[i].path) - before[i] : IoCounters{});

    // Lock-sector lines belong to the drive last named.
    int current = -1;
    std::size_t from = 0;
    while (from < out.size()) {
        std::size_t nl = out.find('\n', from);
        if (nl == std::string::npos) nl = out.size();
        const std::string line = out.substr(from, nl - from);
        from = nl + 1;
        if (const int n = driveNamedIn(line); n >= 0)
            current = n;
        else if (line.rfind("LBA = ", 0) == 0 && current >= 0)
            p.lookedUp.insert(current);
    }
    return p;
}

std::string describe(const Pass& p, const std::vector<TestDrive>& drives) {
    std::string s;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        char line[256];
        std::snprintf(line, sizeof line, "  drive %zu %s: %ldr/%ldw%s%s\n", i,
                      drives[i].path.c_str(), p.io[i].reads, p.io[i].writes,
                      p.opened.count(static_cast<int>(i)) ? ", opened" : "",
                      p.lookedUp.count(static_cast<int>(i)) ? ", lock sector looked up" : "");
        s += line;
    }
    return s;
}

// Which entry of two tables differs first, or -1.
int firstDifference(const CtrlInfo (&a)[8], const CtrlInfo (&b)[8]) {
    for (int i = 0; i < 8; ++i)
        if (std::memcmp(&a[i], &b[i], sizeof a[i]) != 0) return i;
    return -1;
}

// The library as a fresh process finds it; the environment put back at the end.
class FreshLibrary {
public:
    FreshLibrary() {
        reset();
        // Handshakes without an answer retry: the waits cost no real time.
        setSleepHook([](std::uint32_t) {});
    }
    ~FreshLibrary() {
        setSleepHook({});
        ::unsetenv("VOLKIT_DRIVES");
        ::unsetenv("VOLKIT_PROBE");
        driveBackend().resolve();
        reset();
    }
    static void reset() {
        resetTables();
        g_SeqId = 1;
        VendorID = kDefaultVendorID;
    }
};

// A whole-disk ext file system: by the tool when there is one, else its
// superblock's magic by hand, which is what marks the disk as taken.
bool makeWholeDiskExt(const std::string& img) {
    if (sh("mkfs.ext4 -q -F " + img) == 0) return true;
    std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(1024 + 56);
    f.put('\x53').put('\xEF');
    return static_cast<bool>(f);
}

// Where the kernel shows partition k of a loop device.
fs::path partitionInSysfs(const std::string& dev, int k) {
    const std::string name = fs::path(dev).filename().string();
    return "/sys/block/" + name + "/" + name + "p" + std::to_string(k);
}

bool makeMbr(const std::string& img) {
    return sh("echo 'start=2048, size=8192, type=83' | sfdisk -q " + img) == 0;
}

// Passes beside the emulator's drives: after the first, the drives
// without a controller see no I/O and are not even opened, the emulator's
// are probed every pass, and the table is the one a pass probing every
// drive returns.
TEST(QuietDrives, LeftAloneBesideTheEmulatorPassAfterPass) {
    if (!haveLoopDevices() || !fs::exists("/dev/fuse"))
        GTEST_SKIP() << "needs root, FUSE and loop devices";
    LoopDisks disks;
    ASSERT_TRUE(disks.ok());
    const std::string blank = disks.image("blank.img"), mbr = disks.image("mbr.img"),
                      ext = disks.image("ext.img");
    ASSERT_TRUE(makeMbr(mbr)) << "sfdisk";
    ASSERT_TRUE(makeWholeDiskExt(ext)) << "ext file system";

    EmuDaemon daemon(VOLKIT_EMU_BIN);
    ASSERT_TRUE(daemon.ok()) << "volkit-emu did not start";
    const std::vector<std::string> emu = daemon.driveList();
    ASSERT_EQ(emu.size(), 2u) << daemon.drives();

    // Quiet and answering drives alternate, so that each is remembered by
    // its own number.
    std::vector<TestDrive> drives = {
        {disks.attach(blank)}, {emu[0]}, {disks.attach(mbr)}, {emu[1]}, {disks.attach(ext)}};
    for (const TestDrive& d : drives) ASSERT_EQ(d.path.rfind("/dev/loop", 0), 0u) << d.path;
    ASSERT_TRUE(LoopDisks::updatePartitions(drives[2].path)) << "partx";
    const std::vector<int> quiet = {0, 2, 4}, answering = {1, 3};
    ::setenv("VOLKIT_DRIVES", driveList(drives).c_str(), 1);
    FreshLibrary fresh;

    const Pass first = runPass(drives);
    ASSERT_EQ(first.found, 1) << describe(first, drives);
    for (int n : quiet)
        EXPECT_GT(first.io[n].reads, 0) << "the first pass probes every drive\n"
                                        << describe(first, drives);

    // Counters of the passes that leave the quiet drives alone; a pass
    // probing every drive must find the same table.
    std::vector<IoCounters> quietTotal(drives.size()), emuTotal(drives.size());
    double skipMs = 0, allMs = 0;
    auto checkUsual = [&](const Pass& usual) {
        skipMs += usual.ms;
        for (int n : quiet) {
            quietTotal[n] += usual.io[n];
            EXPECT_FALSE(usual.io[n].moved()) << describe(usual, drives);
            EXPECT_EQ(usual.opened.count(n), 0u) << "drive " << n << " opened";
        }
        for (int n : answering) {
            emuTotal[n] += usual.io[n];
            EXPECT_GT(usual.io[n].reads, 0) << describe(usual, drives);
            EXPECT_GT(usual.io[n].writes, 0) << describe(usual, drives);
        }
    };
    auto probeAll = [&] {
        ::setenv("VOLKIT_PROBE", "all", 1);
        Pass all = runPass(drives);
        ::unsetenv("VOLKIT_PROBE");
        allMs += all.ms;
        // It does reach them: the counters above would have shown a probe.
        for (int n : quiet) EXPECT_GT(all.io[n].reads, 0) << describe(all, drives);
        return all;
    };

    // Ten passes in a row: the memory holds from pass to pass.
    std::vector<Pass> row;
    for (int i = 0; i < 10; ++i) {
        row.push_back(runPass(drives));
        checkUsual(row.back());
    }
    const Pass reference = probeAll();
    for (const Pass& usual : row) {
        EXPECT_EQ(usual.found, reference.found);
        EXPECT_EQ(firstDifference(usual.table, reference.table), -1)
            << "the table differs from the one of a pass probing every drive";
    }
    ASSERT_FALSE(HasFailure());

    // Ten more, each beside a pass probing every drive: the environment is
    // read at every pass, and the memory forms again after such a pass.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Pass usual = runPass(drives);
        checkUsual(usual);
        const Pass all = probeAll();
        EXPECT_EQ(usual.found, all.found);
        EXPECT_EQ(firstDifference(usual.table, all.table), -1)
            << "the table differs from the one of a pass probing every drive";
        if (HasFailure()) return;
    }
    std::printf("quiet drives over twenty passes (reads/writes completed):\n");
    for (int n : quiet)
        std::printf("  %s: %ldr/%ldw\n", drives[n].path.c_str(), quietTotal[n].reads,
                    quietTotal[n].writes);
    std::printf("emulator drives over the same passes:\n");
    for (int n : answering)
        std::printf("  %s: %ldr/%ldw\n", drives[n].path.c_str(), emuTotal[n].reads,
                    emuTotal[n].writes);
    std::printf("mean pass: %.1f ms leaving quiet drives alone, %.1f ms probing all\n", skipMs / 20,
                allMs / 11);
}

// The drives each case starts from: a blank disk, an MBR-partitioned disk
// and a whole-disk file system as loop devices, and an image file named
// directly.
class QuietDriveChanges;

struct ChangeCase {
    const char* name;
    // Changes something between two passes; the drives the next pass must
    // probe. Empty when the change could not be made here (the case skips).
    std::function<std::optional<std::set<int>>(QuietDriveChanges&)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class QuietDriveChanges : public testing::TestWithParam<ChangeCase> {
public:
    enum : int { kBlank, kMbr, kExt, kFile };

    void SetUp() override {
        if (!haveLoopDevices()) GTEST_SKIP() << "needs root and loop devices";
        ASSERT_TRUE(disks.ok());
        blankImage = disks.image("blank.img");
        const std::string mbr = disks.image("mbr.img"), ext = disks.image("ext.img");
        ASSERT_TRUE(makeMbr(mbr)) << "sfdisk";
        ASSERT_TRUE(makeWholeDiskExt(ext)) << "ext file system";
        drives = {{disks.attach(blankImage)},
                  {disks.attach(mbr)},
                  {disks.attach(ext)},
                  {disks.image("file.img"), false}};
        for (int n : {kBlank, kMbr, kExt})
            ASSERT_EQ(drives[n].path.rfind("/dev/loop", 0), 0u) << "no free loop device";
        ASSERT_TRUE(LoopDisks::updatePartitions(drives[kMbr].path)) << "partx";
        ASSERT_TRUE(fs::exists(partitionInSysfs(drives[kMbr].path, 1)));
        useDrives();
    }

    void useDrives() { ::setenv("VOLKIT_DRIVES", driveList(drives).c_str(), 1); }

    std::set<int> allDrives() const {
        std::set<int> all;
        for (std::size_t n = 0; n < drives.size(); ++n) all.insert(static_cast<int>(n));
        return all;
    }

    // Drive n probed exactly when expected says so, and no controller found.
    void expectProbes(const Pass& p, const std::set<int>& expected, const char* when) {
        EXPECT_EQ(p.found, 0) << when;
        const CtrlInfo zero[8] = {};
        EXPECT_EQ(firstDifference(p.table, zero), -1) << when;
        for (std::size_t i = 0; i < drives.size(); ++i) {
            const int n = static_cast<int>(i);
            if (expected.count(n)) {
                EXPECT_TRUE(p.probed(drives, n)) << when << ": drive " << n << " not probed\n"
                                                 << describe(p, drives);
            } else {
                EXPECT_FALSE(p.probed(drives, n)) << when << ": drive " << n << " probed\n"
                                                  << describe(p, drives);
                EXPECT_EQ(p.opened.count(n), 0u) << when << ": drive " << n << " opened";
            }
        }
    }

    LoopDisks disks;
    std::string blankImage;
    std::vector<TestDrive> drives;
    FreshLibrary fresh;
};

TEST_P(QuietDriveChanges, ProbedOnTheNextPassThenLeftAlone) {
    const auto t0 = std::chrono::steady_clock::now();
    expectProbes(runPass(drives), allDrives(), "first pass");
    expectProbes(runPass(drives), {}, "second pass");
    ASSERT_FALSE(HasFailure());

    const std::optional<std::set<int>> changed = GetParam().change(*this);
    if (HasFatalFailure()) return;
    if (!changed) GTEST_SKIP() << "the change could not be made on this machine";

    const Pass after = runPass(drives);
    expectProbes(after, *changed, "pass after the change");
    expectProbes(runPass(drives), {}, "the pass after that");
    std::printf(
        "%s, the pass after the change:\n%s  %.0f ms in all\n", GetParam().name,
        describe(after, drives).c_str(),
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
}

// The same loop device then serves another image: its content and size are
// the same as before, only the identity tells.
std::optional<std::set<int>> reattachTo(QuietDriveChanges& t, const std::string& img) {
    const std::string dev = t.drives[QuietDriveChanges::kBlank].path;
    EXPECT_TRUE(t.disks.detach(dev));
    if (!t.disks.attachAt(dev, img)) return std::nullopt;  // taken by another process meanwhile
    return std::set<int>{QuietDriveChanges::kBlank};
}

const ChangeCase kChanges[] = {
    {"LoopReattachedToAnotherImage",
     [](QuietDriveChanges& t) { return reattachTo(t, t.disks.image("other-blank.img")); }},
    {"LoopReattachedToAReplacedImageOfTheSameName",
     [](QuietDriveChanges& t) {
         // Made while the old one still exists, so that it is another file.
         const std::string fresh = t.disks.image("blank.img.new");
         fs::rename(fresh, t.blankImage);
         return reattachTo(t, t.blankImage);
     }},
    {"LoopReattachedToTheSameImage",
     // Gone and back with nothing else changed: the kernel made the disk again.
     [](QuietDriveChanges& t) { return reattachTo(t, t.blankImage); }},
    {"LoopDeviceAddedToTheDrives",
     [](QuietDriveChanges& t) -> std::optional<std::set<int>> {
         const std::string dev = t.disks.attach(t.disks.image("added.img"));
         if (dev.empty()) return std::nullopt;  // no free loop device
         t.drives.push_back({dev});
         t.useDrives();
         return std::set<int>{static_cast<int>(t.drives.size()) - 1};
     }},
    {"RescanRequested",
     [](QuietDriveChanges& t) -> std::optional<std::set<int>> {
         EXPECT_EQ(_SetNotifyFlag_(1), 1);
         return t.allDrives();
     }},
    {"PartitionedDiskRepartitioned",
     [](QuietDriveChanges& t) -> std::optional<std::set<int>> {
         const std::string dev = t.drives[QuietDriveChanges::kMbr].path;
         const fs::path second = partitionInSysfs(dev, 2);
         EXPECT_FALSE(fs::exists(second));
         EXPECT_EQ(sh("printf 'start=2048, size=8192, type=83\\nstart=10240, size=8192, "
                      "type=83\\n' | sfdisk -q --no-reread " +
                      dev),
                   0)
             << "sfdisk";
         EXPECT_TRUE(LoopDisks::updatePartitions(dev)) << "partx -u";
         // The kernel knows the new table: what the pass must notice.
         EXPECT_TRUE(fs::exists(second));
         return std::set<int>{QuietDriveChanges::kMbr};
     }},
    {"FileImageWrittenTo",
     [](QuietDriveChanges& t) -> std::optional<std::set<int>> {
         std::fstream f(t.drives[QuietDriveChanges::kFile].path,
                        std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(8 << 20);
         const std::string data(512, '\xAB');
         f.write(data.data(), static_cast<std::streamsize>(data.size()));
         f.close();
         EXPECT_FALSE(f.fail());
         return std::set<int>{QuietDriveChanges::kFile};
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, QuietDriveChanges, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
