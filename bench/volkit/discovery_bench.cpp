// One discovery pass over 16 drives (the emulator daemon's sample enclosure
// behind loop devices, the rest blank loop devices) next to the same number
// of raw 512-byte O_DIRECT transfers on the same devices, in one run.
//
//   build/bin/discovery_bench [path/to/volkit-emu]      (needs root, FUSE, loop devices)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "emu_daemon.h"
#include "fault_at_write.h"
#include "platform/kept_sectors.h"
#include "records/tables.h"
#include "shell.h"
#include "transport/transport.h"
#include "volkit.h"

namespace fs = std::filesystem;
using namespace volkit;
using namespace volkit::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDrives = 16;

// Transfers the algorithm needs. A blank disk with no controller, per pass:
// the partition sector and the five whole-disk signature sectors, the save,
// four handshakes, one unanswered query and the restore. A drive of the
// controller, pass 1: the same plus chip id reset and array summaries;
// pass 2: chip id set only through the first such drive. Then the record
// (twelve exchanges) and the first-pass acknowledgement.
struct Count {
    long reads = 0, writes = 0;
};
Count expected(int controllerDrives, int blankDrives) {
    Count c;
    c.reads = 2L * blankDrives * 8;
    c.writes = 2L * blankDrives * 6;
    c.reads += controllerDrives * 10 + 10 + (controllerDrives - 1) * 9 + 13;
    c.writes += controllerDrives * 8 + 8 + (controllerDrives - 1) * 7 + 13;
    return c;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const std::string bin =
        argc > 1 ? argv[1] : (fs::path(argv[0]).parent_path() / "volkit-emu").string();
    if (geteuid() != 0) {
        std::fprintf(stderr, "discovery_bench: needs root for FUSE and loop devices\n");
        return 1;
    }
    EmuDaemon daemon(bin);
    if (!daemon.ok()) {
        std::fprintf(stderr, "discovery_bench: %s did not start\n", bin.c_str());
        return 1;
    }
    std::vector<std::string> devices = daemon.driveList();
    const int controllerDrives = static_cast<int>(devices.size());

    char tmpl[] = "/var/tmp/volkit-bench-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    std::vector<std::string> blanks;
    for (int i = controllerDrives; i < kDrives; ++i) {
        const fs::path img = dir / ("blank" + std::to_string(i) + ".img");
        sh("truncate -s 64M " + img.string());
        const std::string loop = shOut("losetup --find --show --direct-io=on " + img.string());
        if (loop.rfind("/dev/loop", 0) != 0) break;
        blanks.push_back(loop);
        devices.push_back(loop);
    }
    std::string list;
    for (const std::string& d : devices) list += (list.empty() ? "" : ":") + d;
    setenv("VOLKIT_DRIVES", list.c_str(), 1);

    // Pauses the algorithm prescribes are counted, not slept: the figure is
    // the library's own cost.
    long pausedMs = 0;
    setSleepHook([&](std::uint32_t ms) { pausedMs += ms; });

    CtrlInfo table[8];
    driveBackend().resolve();
    FaultAtWrite counter(platformDriveBackend(), -1, [] {});
    int found = _InitAllController_(table);
    const long reads = counter.reads, writes = counter.writes;
    const long passPausedMs = pausedMs;
    // A steady pass: the drives that showed no controller are left alone.
    found = _InitAllController_(table);
    const long steadyReads = counter.reads - reads, steadyWrites = counter.writes - writes;
    CtrlInfo info;
    const long beforeInfo = counter.reads + counter.writes;
    const int infoOk = _GetControllerInfo_(0, &info);
    const long infoIo = counter.reads + counter.writes - beforeInfo;

    std::vector<int> fds;
    for (const std::string& d : devices) fds.push_back(::open(d.c_str(), O_RDWR | O_DIRECT));
    void* buf = nullptr;
    if (posix_memalign(&buf, 4096, 512) != 0) return 1;
    long rawFailures = 0;
    // The same number of reads and writes, round robin over the devices:
    // they alternate until the writes are used up, each write putting back
    // the sector the read before it fetched.
    auto raw = [&] {
        for (long i = 0; i < reads + writes; ++i) {
            const int fd = fds[static_cast<std::size_t>(i) % fds.size()];
            const bool write = i < 2 * writes && (i & 1);
            const ssize_t n =
                write ? pwrite(fd, buf, 512, 40 * 512) : pread(fd, buf, 512, 40 * 512);
            if (n != 512) ++rawFailures;
        }
    };
    // Rounds alternate so that both sides see the same machine; medians.
    // Every round probes every drive, as the first pass does, so the figure
    // is the cost of a full pass.
    setenv("VOLKIT_PROBE", "all", 1);
    constexpr int kRounds = 9;
    std::vector<double> passTimes, rawTimes;
    // The first pass kept every borrowed sector; a steady pass finds the
    // same contents and must not write or sync the kept copies again.
    const std::uint64_t syncsBefore = keptSectorSyncs();
    for (int r = 0; r < kRounds; ++r) {
        const auto t0 = Clock::now();
        found = _InitAllController_(table);
        const auto t1 = Clock::now();
        raw();
        const auto t2 = Clock::now();
        passTimes.push_back(seconds(t1 - t0));
        rawTimes.push_back(seconds(t2 - t1));
    }
    const std::uint64_t steadySyncs = keptSectorSyncs() - syncsBefore;
    std::sort(passTimes.begin(), passTimes.end());
    std::sort(rawTimes.begin(), rawTimes.end());
    const double pass = passTimes[kRounds / 2], rawTime = rawTimes[kRounds / 2];
    std::free(buf);
    for (int fd : fds) ::close(fd);
    for (const std::string& l : blanks) sh("losetup -d " + l);
    fs::remove_all(dir);
    setSleepHook({});

    const Count want = expected(controllerDrives, static_cast<int>(blanks.size()));
    std::printf("drives: %zu (%d of the emulated controller, %zu blank)\n", devices.size(),
                controllerDrives, blanks.size());
    std::printf("controllers found: %d\n", found);
    std::printf("sector I/O of the pass: %ld reads, %ld writes; the algorithm needs %ld, %ld%s\n",
                reads, writes, want.reads, want.writes,
                reads == want.reads && writes == want.writes ? " (equal)" : " (DIFFERENT)");
    std::printf("prescribed pauses of one pass (counted, not slept): %ld ms\n", passPausedMs);
    std::printf("sector I/O of a steady pass: %ld reads, %ld writes (%d drives left alone)\n",
                steadyReads, steadyWrites, static_cast<int>(blanks.size()));
    std::printf("GetControllerInfo: %ld sector I/Os (%s)\n", infoIo, infoOk ? "ok" : "failed");
    std::printf("median of %d full-probe rounds: pass %.3f ms; %ld raw O_DIRECT I/Os %.3f ms%s\n",
                kRounds, pass * 1e3, reads + writes, rawTime * 1e3,
                rawFailures ? " (some raw I/Os failed)" : "");
    std::printf("ratio pass/raw: %.3f (target at most 1.15)\n", pass / rawTime);
    std::printf("kept-copy syncs over the %d steady passes: %llu (target 0)\n", kRounds,
                static_cast<unsigned long long>(steadySyncs));
    return found == 1 && reads == want.reads && writes == want.writes && steadySyncs == 0 ? 0 : 1;
}
