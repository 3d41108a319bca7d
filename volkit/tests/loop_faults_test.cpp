// The production drive layer against the emulator daemon over loop devices:
// a fault at each transfer of a discovery pass in turn. The pass never
// crashes or hangs, leaks no descriptor, and puts back what it saved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "emu_daemon.h"
#include "fault_at_write.h"
#include "records/tables.h"
#include "transport/transport.h"

namespace fs = std::filesystem;
using namespace volkit;
using namespace volkit::test;

namespace {

int openFds() {
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Raw sector access that bypasses the library, for setting up and checking.
struct Raw {
    static bool write(const std::string& dev, std::uint64_t lba, const std::uint8_t* s) {
        return io(dev, lba, const_cast<std::uint8_t*>(s), true);
    }
    static bool read(const std::string& dev, std::uint64_t lba, std::uint8_t* s) {
        return io(dev, lba, s, false);
    }
    static bool io(const std::string& dev, std::uint64_t lba, std::uint8_t* s, bool write) {
        const int fd = ::open(dev.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
        if (fd < 0) return false;
        void* buf = nullptr;
        bool ok = posix_memalign(&buf, 4096, 512) == 0;
        if (ok && write) std::memcpy(buf, s, 512);
        ok = ok && (write ? pwrite(fd, buf, 512, static_cast<off_t>(lba * 512))
                          : pread(fd, buf, 512, static_cast<off_t>(lba * 512))) == 512;
        if (ok && !write) std::memcpy(s, buf, 512);
        std::free(buf);
        ::close(fd);
        return ok;
    }
};

struct Reset {
    Reset() { reset(); }
    ~Reset() {
        reset();
        unsetenv("VOLKIT_DRIVES");
        setSleepHook({});
    }
    static void reset() {
        resetTables();
        g_SeqId = 1;
        VendorID = kDefaultVendorID;
    }
};

TEST(LoopFaults, AFaultAtEveryTransferOfAPass) {
    if (geteuid() != 0 || !fs::exists("/dev/fuse") || !fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "needs root, FUSE and loop devices";
    EmuDaemon daemon(VOLKIT_EMU_BIN);
    ASSERT_TRUE(daemon.ok()) << "volkit-emu did not start";
    const std::vector<std::string> drives = daemon.driveList();
    ASSERT_GE(drives.size(), 2u);
    setenv("VOLKIT_DRIVES", daemon.drives().c_str(), 1);
    setSleepHook([](std::uint32_t) {});  // retries cost no real time
    Reset reset;

    std::array<std::uint8_t, 512> mine;
    for (std::size_t i = 0; i < mine.size(); ++i) mine[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (const std::string& d : drives) ASSERT_TRUE(Raw::write(d, 33, mine.data())) << d;

    CtrlInfo table[8];
    long cleanWrites = 0;
    {
        driveBackend().resolve();
        FaultAtWrite counter(platformDriveBackend(), -1, [] {});
        ASSERT_EQ(_InitAllController_(table), 1);
        cleanWrites = counter.writes;
    }
    ASSERT_GT(cleanWrites, 20);

    const char* const faults[] = {"drop 1",       "wrong-seq 1",   "fail-status 1",
                                  "read-error 1", "write-error 1", "short 1"};
    const int fds = openFds();
    int abortedPasses = 0;
    for (const char* fault : faults) {
        for (long k = 0; k < cleanWrites; ++k) {
            Reset::reset();
            {
                FaultAtWrite faulty(platformDriveBackend(), k, [&] { daemon.control(fault); });
                if (_InitAllController_(table) == 0) ++abortedPasses;
                EXPECT_EQ(faulty.opens, faulty.closes) << fault << " at write " << k;
            }
            daemon.control("clear-faults");
            for (const std::string& d : drives) {
                // The first read collects an answer a failed exchange left
                // waiting; the second reads what is stored.
                std::array<std::uint8_t, 512> back{};
                ASSERT_TRUE(Raw::read(d, 33, back.data()));
                ASSERT_TRUE(Raw::read(d, 33, back.data()));
                EXPECT_EQ(back, mine) << fault << " at write " << k << ": " << d << " not restored";
            }
            if (HasFailure()) return;
        }
    }
    EXPECT_EQ(openFds(), fds) << "descriptors leaked";
    // Faults in the controller's last exchanges must end passes: proof that
    // the faults reached the device at all.
    EXPECT_GT(abortedPasses, 0);
}

}  // namespace
