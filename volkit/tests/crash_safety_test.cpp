// A process killed in the middle of a discovery pass leaves at most its own
// traffic in the sector it borrowed, and the next pass puts the disk's data
// back from the copy kept on stable storage. Two processes running passes
// over the same drives never interleave their conversations: neither sees
// the other's traffic as a leftover, and every pass finds what a lone
// process finds. The passes run in child processes through the shared
// library, on image files with real partition layouts and on the drives of
// the emulated controller.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "drive_files.h"
#include "emu_daemon.h"
#include "sector_images.h"

namespace fs = std::filesystem;
using namespace volkit::test;
using volkit::wire::Footprint;

namespace {

// 4 MiB images: room for a partition at 2048 and quick to compare whole.
constexpr std::uint64_t kImageSectors = 8192;
// What the test writes and compares on an emulated drive (its files are
// terabytes): every sector the library reads or borrows there lies below.
constexpr std::uint64_t kEmulatedSectors = 4096;
// The sectors the library borrows: the default on the MBR disk and the
// emulated drives, the gap after the GPT entry array when the partition
// leaves one, and the entry array's last sector when it leaves none.
constexpr std::uint32_t kDefaultLock = 33;
constexpr std::uint32_t kGapLock = 34;

constexpr int kDefaultKillsPerLayout = 50;

std::uint64_t runSeed() {
    static const std::uint64_t seed = [] {
        if (const char* s = std::getenv("VOLKIT_CRASH_SEED"))
            return std::uint64_t{std::strtoull(s, nullptr, 0)};
        return (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
    }();
    return seed;
}

int killsPerLayout() {
    if (const char* s = std::getenv("VOLKIT_CRASH_KILLS")) return std::max(1, std::atoi(s));
    return kDefaultKillsPerLayout;
}

bool emulatorUsable(std::string& why) {
    if (::geteuid() != 0)
        why = "the emulator's FUSE mount needs root";
    else if (!fs::exists("/dev/fuse"))
        why = "no /dev/fuse";
    return why.empty();
}

enum class LayoutKind { MbrEmbeddedLoader, GptPartitionAt2048, GptPartitionAt34, Emulated };

struct LayoutCase {
    const char* name;
    LayoutKind kind;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// One drive under test: where it is, what it held before, and the sector
// the library borrows on it.
struct DriveUnderTest {
    std::string path;
    Bytes original;
    std::uint32_t lock;
};

// Image files and, when asked for, the emulated controller's drives, each
// filled with data that shows any changed sector.
class DriveSet {
public:
    explicit DriveSet(std::uint64_t seed) : seed_(seed) {}

    // The image of one layout, written to a fresh file.
    void addImage(LayoutKind kind) {
        Bytes data = distinctSectors(kImageSectors, tag(), seed_);
        std::uint32_t lock = kDefaultLock;
        if (kind == LayoutKind::MbrEmbeddedLoader) {
            putMbrWithEmbeddedLoader(data);
        } else if (kind == LayoutKind::GptPartitionAt2048) {
            putGpt(data, 2048);
            lock = kGapLock;
        } else {
            putGpt(data, 34);
        }
        const fs::path p = dir_.file(("drive" + std::to_string(drives_.size())).c_str(), 0);
        ASSERT_TRUE(writeSectors(p, data)) << p;
        drives_.push_back({p.string(), std::move(data), lock});
    }

    // The emulated controller's drives (a daemon of their own), each with
    // an MBR over distinctive data. False, with the reason, when the
    // emulator cannot run here; where it can, a failure to set it up fails
    // the test.
    bool addEmulated(std::string& why) {
        if (!emulatorUsable(why)) return false;
        daemon_ = std::make_unique<EmuDaemon>(VOLKIT_EMU_BIN, 20000, false);
        if (!daemon_->ok()) {
            why = "volkit-emu did not start";
            ADD_FAILURE() << why;
            return false;
        }
        for (const std::string& path : daemon_->driveList()) {
            if (!fs::exists(path)) continue;  // a port with nothing presented
            Bytes data = distinctSectors(kEmulatedSectors, tag(), seed_);
            putMbrWithEmbeddedLoader(data);
            if (!writeSectors(path, data) || readSectors(path, kEmulatedSectors) != data) {
                why = "cannot write the emulated drive " + path;
                ADD_FAILURE() << why;
                return false;
            }
            drives_.push_back({path, std::move(data), kDefaultLock});
        }
        if (drives_.empty()) {
            why = "the emulator presents no drive";
            ADD_FAILURE() << why;
        }
        return !drives_.empty();
    }

    const std::vector<DriveUnderTest>& drives() const { return drives_; }

    std::set<unsigned> lockSectors() const {
        std::set<unsigned> out;
        for (const DriveUnderTest& d : drives_) out.insert(d.lock);
        return out;
    }

    std::string drivesValue() const {
        std::string v;
        for (const DriveUnderTest& d : drives_) v += (v.empty() ? "" : ":") + d.path;
        return v;
    }

    // Every changed sector of every drive now, with the drive's path.
    std::vector<std::pair<std::string, ChangedSector>> changes() const {
        std::vector<std::pair<std::string, ChangedSector>> out;
        for (const DriveUnderTest& d : drives_)
            for (const ChangedSector& c :
                 changedSectors(readSectors(d.path, d.original.size() / kImageSector), d.original))
                out.emplace_back(d.path, c);
        return out;
    }

    // Whether a change is the library's own traffic in the sector it borrows.
    bool ownTrafficInLock(const std::pair<std::string, ChangedSector>& change) const {
        for (const DriveUnderTest& d : drives_)
            if (d.path == change.first)
                return change.second.lba == d.lock && change.second.footprint != Footprint::None;
        return false;
    }

    const fs::path& folder() const { return dir_.path; }

private:
    std::uint32_t tag() const { return 0x56440000u + static_cast<std::uint32_t>(drives_.size()); }

    std::uint64_t seed_;
    TempDir dir_;
    std::unique_ptr<EmuDaemon> daemon_;  // after dir_: stops before the images go
    std::vector<DriveUnderTest> drives_;
};

std::string describe(const std::vector<std::pair<std::string, ChangedSector>>& changes) {
    std::ostringstream s;
    for (const auto& [path, c] : changes)
        s << "\n  " << path << " LBA " << c.lba << " holds "
          << (c.footprint == Footprint::Handshake ? "a handshake"
              : c.footprint == Footprint::Request ? "a request"
              : c.footprint == Footprint::Answer  ? "an answer"
                                                  : "something else");
    return s.str();
}

// What one child printed: its passes and the lock-sector trace lines that
// matter here.
struct ChildReport {
    struct Pass {
        unsigned found;
        std::uint64_t startUs, endUs;
    };
    std::vector<Pass> passes;
    int repairs = 0;                 // a leftover found and the kept copy put back
    int leftWithout = 0;             // a leftover found with no kept copy to put back
    int busy = 0;                    // a drive whose conversation lock was not had in time
    int notBorrowed = 0;             // a sector the library refused to borrow
    std::string refusal;             // the first such trace line
    std::set<unsigned> lockSectors;  // every lock sector the library chose

    static ChildReport of(const std::vector<std::string>& lines) {
        ChildReport r;
        bool refusedLast = false;  // the line before was a refusal of this session
        for (const std::string& l : lines) {
            const bool wasRefused = refusedLast;
            refusedLast = false;
            ChildReport::Pass p{};
            unsigned long long start = 0, end = 0;
            long index = 0;
            if (std::sscanf(l.c_str(), "pass %ld found %u start_us %llu end_us %llu", &index,
                            &p.found, &start, &end) == 4) {
                p.startUs = start;
                p.endUs = end;
                r.passes.push_back(p);
            } else if (l.rfind("Leftover ", 0) == 0) {
                if (l.find("the kept copy goes back") != std::string::npos) ++r.repairs;
                // A leftover that made the layout look damaged is put back
                // and the sector is looked for again: not a refusal.
                if (wasRefused && l.find(" at LBA ") != std::string::npos && r.notBorrowed > 0 &&
                    --r.notBorrowed == 0)
                    r.refusal.clear();
                if (l.find("no kept copy") != std::string::npos) ++r.leftWithout;
            } else if (unsigned lba = 0; std::sscanf(l.c_str(), "LBA = %u", &lba) == 1) {
                r.lockSectors.insert(lba);
                refusedLast = wasRefused;  // a refusal names its candidate next
            } else if (l.rfind("Drive busy", 0) == 0) {
                ++r.busy;
            } else if (l.find("not borrowed") != std::string::npos ||
                       l.rfind("No lock sector", 0) == 0) {
                if (r.notBorrowed++ == 0) r.refusal = l;
                refusedLast = true;
            }
        }
        // A child killed between a refusal and the repair that follows it
        // did not refuse: it was stopped. Only a session that went on counts.
        if (refusedLast && r.notBorrowed > 0 && --r.notBorrowed == 0) r.refusal.clear();
        return r;
    }
};

// Runs the pass loop as a child with the drives and state folder of a test
// and the lock-sector trace on.
class PassLoop {
public:
    PassLoop(const DriveSet& drives, fs::path state) : drives_(drives), state_(std::move(state)) {}

    std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args) {
        const std::string out =
            (drives_.folder() / ("child" + std::to_string(started_++) + ".out")).string();
        return std::make_unique<ChildProcess>(
            VOLKIT_PASS_LOOP_BIN, args,
            std::map<std::string, std::string>{{"VOLKIT_DRIVES", drives_.drivesValue()},
                                               {"VOLKIT_STATE_DIR", state_.string()},
                                               {"VOLKIT_TRACE", "2"}},
            out);
    }

    // One child that ends normally after `passes` passes.
    ChildReport run(int passes) {
        auto child = start({"--passes", std::to_string(passes)});
        EXPECT_TRUE(child->exitedNormally()) << "status " << child->wait();
        return ChildReport::of(child->lines());
    }

private:
    const DriveSet& drives_;
    fs::path state_;
    int started_ = 0;
};

std::int64_t usSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 t)
        .count();
}

// Temporary files a kill left in the kept copies' folder: never read back,
// only worth knowing about.
int strayTempFiles(const fs::path& state) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state / "sectors", ec))
        if (e.path().filename().string().rfind(".keep-", 0) == 0) ++n;
    return n;
}

class KillMidPass : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(KillMidPass, TheNextPassPutsEveryBorrowedSectorBack) {
    const LayoutCase& layout = GetParam();
    const std::uint64_t seed = runSeed() + static_cast<std::uint64_t>(layout.kind);
    std::cout << "[ seed ] VOLKIT_CRASH_SEED=" << runSeed()
              << " replays this schedule of kills (as far as timing allows)\n";
    DriveSet drives(seed);
    if (layout.kind == LayoutKind::Emulated) {
        // The emulated controller presents every array as a drive, so no
        // pass asks to keep its handshake in place: every sector it borrows
        // must come back like any other.
        std::string why;
        if (!drives.addEmulated(why)) GTEST_SKIP() << "emulated controller: " << why;
    } else {
        drives.addImage(layout.kind);
    }
    ASSERT_FALSE(HasFatalFailure());
    TempDir stateDir;
    const fs::path state = stateDir.path / "state";
    PassLoop loop(drives, state);

    // A lone pass: the library borrows the sector the layout says, and puts
    // it back.
    ChildReport lone = loop.run(1);
    ASSERT_EQ(lone.passes.size(), 1u);
    EXPECT_EQ(lone.notBorrowed, 0) << "the library refused a sector the layout leaves free";
    EXPECT_EQ(lone.lockSectors, drives.lockSectors());
    ASSERT_EQ(drives.changes().size(), 0u) << describe(drives.changes());

    // Kills fall anywhere from the start of the child to the end of a few
    // passes, as long as those take on this machine.
    const auto t0 = std::chrono::steady_clock::now();
    lone = loop.run(4);
    const std::int64_t spanUs = std::max<std::int64_t>(usSince(t0), 1000);

    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int64_t> delay(0, spanUs);
    const int kills = killsPerLayout();
    // Kills after which a borrowed sector held our traffic, and those of
    // them where the killed child surely wrote it: the disk was clean
    // before, or the child had taken the last leftover for its own.
    int footprinted = 0, fresh = 0, footprints = 0;
    int repairs = 0, endedFirst = 0, refusals = 0;
    bool clean = true;
    std::string refusal;
    for (int k = 0; k < kills; ++k) {
        auto child = loop.start({});
        ASSERT_TRUE(child->started());
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        child->signal(SIGKILL);
        const int status = child->wait();
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) ++endedFirst;
        const ChildReport r = ChildReport::of(child->lines());
        repairs += r.repairs;
        if (r.notBorrowed && refusals++ == 0)
            refusal = "kill " + std::to_string(k) + ": " + r.refusal;
        ASSERT_EQ(r.leftWithout, 0) << "kill " << k << ": a leftover had no kept copy";

        const auto changes = drives.changes();
        for (const auto& c : changes)
            ASSERT_TRUE(drives.ownTrafficInLock(c))
                << "kill " << k
                << " changed data, not only the borrowed sector:" << describe(changes);
        if (!changes.empty()) ++footprinted;
        if (!changes.empty() && (clean || r.repairs > 0)) ++fresh;
        footprints += static_cast<int>(changes.size());
        clean = changes.empty();
    }

    // The normal pass after the crashes finds what the last one left and
    // puts the kept copies back.
    const auto left = drives.changes();
    const ChildReport after = loop.run(1);
    EXPECT_EQ(after.repairs, static_cast<int>(left.size()))
        << "each leftover is found and repaired once" << describe(left);
    EXPECT_EQ(after.leftWithout, 0);
    // A sector a crash left holding our traffic must still be borrowed, or
    // its kept copy never goes back.
    EXPECT_EQ(refusals + after.notBorrowed, 0) << "children refused to borrow after a kill; first: "
                                               << (refusal.empty() ? after.refusal : refusal);
    const auto remaining = drives.changes();
    EXPECT_TRUE(remaining.empty()) << remaining.size() << " sectors differ" << describe(remaining);

    std::cout << "[ figures ] " << layout.name << ": " << kills << " kills, " << footprinted
              << " left a borrowed sector holding our traffic (" << fresh
              << " surely by the killed child; " << footprints << " footprints seen), "
              << repairs + after.repairs << " leftovers repaired by later passes, " << left.size()
              << " left for the final pass, " << endedFirst << " children ended before the kill, "
              << strayTempFiles(state) << " stray temporary files\n";
    RecordProperty("kills", kills);
    RecordProperty("kills_mid_borrow", footprinted);
    RecordProperty("kills_mid_borrow_surely", fresh);
    RecordProperty("repairs", repairs + after.repairs);
    // Without kills that land mid-conversation the test proves nothing.
    EXPECT_GT(fresh, 0) << "no kill landed while a sector was borrowed";
    EXPECT_GT(repairs + after.repairs, 0);
}

INSTANTIATE_TEST_SUITE_P(
    CrashSafety, KillMidPass,
    ::testing::Values(LayoutCase{"MbrEmbeddedLoader", LayoutKind::MbrEmbeddedLoader},
                      LayoutCase{"GptPartitionAt2048", LayoutKind::GptPartitionAt2048},
                      LayoutCase{"GptPartitionAt34", LayoutKind::GptPartitionAt34},
                      LayoutCase{"EmulatedController", LayoutKind::Emulated}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// Passes of `a` that overlap in time with a pass of `b`.
int overlapping(const ChildReport& a, const ChildReport& b) {
    int n = 0;
    for (const ChildReport::Pass& p : a.passes)
        for (const ChildReport::Pass& q : b.passes)
            if (p.startUs < q.endUs && q.startUs < p.endUs) {
                ++n;
                break;
            }
    return n;
}

// The drives two processes share: the emulated controller's drives, and
// with them, or not, the image of every layout.
struct DriveMix {
    const char* name;
    bool images;
};

void PrintTo(const DriveMix& m, std::ostream* os) { *os << m.name; }

class TwoProcesses : public ::testing::TestWithParam<DriveMix> {};

TEST_P(TwoProcesses, NeverInterleave) {
    const DriveMix& mix = GetParam();
    DriveSet drives(runSeed());
    std::string why;
    const bool emulated = drives.addEmulated(why);
    if (!emulated && !mix.images) GTEST_SKIP() << "emulated controller: " << why;
    if (!emulated)
        std::cout << "[ note ] image files only, no emulated controller: " << why << "\n";
    if (mix.images)
        for (LayoutKind k : {LayoutKind::MbrEmbeddedLoader, LayoutKind::GptPartitionAt2048,
                             LayoutKind::GptPartitionAt34})
            drives.addImage(k);
    ASSERT_FALSE(HasFatalFailure());
    TempDir stateDir;
    PassLoop loop(drives, stateDir.path / "state");

    const ChildReport lone = loop.run(1);
    ASSERT_EQ(lone.passes.size(), 1u);
    EXPECT_EQ(lone.notBorrowed, 0) << lone.refusal;
    EXPECT_EQ(lone.lockSectors, drives.lockSectors());
    const unsigned expected = lone.passes.front().found;
    EXPECT_EQ(expected, emulated ? 1u : 0u)
        << "a lone process finds the emulated controller, and none behind the images";

    auto first = loop.start({"--seconds", "4"});
    auto second = loop.start({"--seconds", "4"});
    EXPECT_TRUE(first->exitedNormally());
    EXPECT_TRUE(second->exitedNormally());
    const ChildReport a = ChildReport::of(first->lines());
    const ChildReport b = ChildReport::of(second->lines());

    int failed[2] = {};
    for (int c = 0; c < 2; ++c) {
        const ChildReport& r = c == 0 ? a : b;
        std::ostringstream which;
        for (std::size_t i = 0; i < r.passes.size(); ++i) {
            if (r.passes[i].found == expected) continue;
            if (failed[c]++ < 5) which << " pass " << i << " found " << r.passes[i].found << ";";
        }
        EXPECT_GE(r.passes.size(), 5u);
        EXPECT_EQ(failed[c], 0) << "child " << c << ": passes that found other than " << expected
                                << " controllers:" << which.str();
        // The other process's handshake or request seen as a leftover is
        // its conversation interleaved with ours.
        EXPECT_EQ(r.repairs, 0) << "child " << c << ": leftovers of the other process seen";
        EXPECT_EQ(r.leftWithout, 0);
        EXPECT_EQ(r.busy, 0) << "child " << c << ": a conversation lock waited for in vain";
        EXPECT_EQ(r.notBorrowed, 0) << r.refusal;
    }
    const int overlap = overlapping(a, b);
    EXPECT_GT(overlap, 0) << "the two children never ran a pass at the same time";
    const auto changes = drives.changes();
    EXPECT_TRUE(changes.empty()) << changes.size() << " sectors differ" << describe(changes);

    std::cout << "[ figures ] " << mix.name << ": " << drives.drives().size() << " drives, "
              << expected << " controllers per lone pass; passes " << a.passes.size() << " and "
              << b.passes.size() << " (" << failed[0] << " and " << failed[1]
              << " found another count), " << overlap
              << " of the first's overlapping the second's\n";
    RecordProperty("passes_first", static_cast<int>(a.passes.size()));
    RecordProperty("passes_second", static_cast<int>(b.passes.size()));
    RecordProperty("failed_passes", failed[0] + failed[1]);
}

INSTANTIATE_TEST_SUITE_P(CrashSafety, TwoProcesses,
                         ::testing::Values(DriveMix{"ControllerAndEveryLayout", true},
                                           DriveMix{"ControllerAlone", false}),
                         [](const ::testing::TestParamInfo<DriveMix>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
