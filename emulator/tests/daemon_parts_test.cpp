// The daemon's pieces in-process: the mount table and the mount folder's
// checks, the clock that moves the enclosure's time and runs periodic work,
// and the status text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "mounts.h"
#include "scenario.h"
#include "stale_mount.h"
#include "status_file.h"
#include "tick_loop.h"

namespace fs = std::filesystem;
using namespace emu;
using nlohmann::json;

namespace {

TEST(DaemonMounts, MountInfoLinesWithOptionalFieldsAndEscapes) {
    std::istringstream in(
        "36 35 98:0 /mnt1 /mnt/parent\\040dir rw,noatime master:1 shared:2 - ext3 /dev/root rw\n"
        "100 29 0:52 / /tmp/m rw,nosuid - fuse volkit-emu rw,user_id=0,group_id=0\n"
        "short line\n"
        "101 29 0:53 / /srv/a\\9b rw - tmpfs tmp\\134dir rw\n");
    const auto m = parseMountInfo(in);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].point, "/mnt/parent dir");
    EXPECT_EQ(m[0].fsType, "ext3");
    EXPECT_EQ(m[0].source, "/dev/root");
    EXPECT_EQ(m[1].point, "/tmp/m");
    EXPECT_EQ(m[1].fsType, "fuse");
    EXPECT_EQ(m[1].source, "volkit-emu");
    EXPECT_EQ(m[2].point, "/srv/a\\9b");  // not an escape: kept as it is
    EXPECT_EQ(m[2].source, "tmp\\dir");
}

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/volkit-emu-parts-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(DaemonMounts, MountFolderChecks) {
    TempDir t;
    fs::create_directory(t.path / "dir");
    fs::create_directory_symlink(t.path / "dir", t.path / "link");
    std::ofstream(t.path / "file") << "x";
    struct Case {
        const char* what;
        std::string folder;
        std::string want;  // the resolved folder, or words of the error
    };
    const Case cases[] = {
        {"a folder", (t.path / "dir").string(), (t.path / "dir").string()},
        {"a link to a folder", (t.path / "link").string(), (t.path / "dir").string()},
        {"a file", (t.path / "file").string(), "is not a folder"},
        {"nothing there", (t.path / "none").string(), "is not a folder"},
        {"something mounted there", "/", "mount point / is busy: something is mounted there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const std::string got = checkMountPoint(c.folder, error);
        if (c.want.front() == '/') {
            EXPECT_EQ(got, fs::canonical(c.want).string());
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(got, "");
            EXPECT_NE(error.find(c.want), std::string::npos) << error;
        }
    }
}

// The enclosure's time follows the clock in whole milliseconds, keeping the
// remainder; each task runs once its period has passed since it last ran.
TEST(DaemonTicks, TimeAndPeriodicWork) {
    using namespace std::chrono;
    Enclosure e;
    const TickLoop::Clock::time_point t0{};
    TickLoop ticks(e, t0);
    std::vector<std::string> ran;
    ticks.every(milliseconds(500), [&] { ran.push_back("half"); });
    ticks.every(seconds(1), [&] { ran.push_back("second"); });
    struct Step {
        TickLoop::Clock::duration at;
        std::uint64_t nowMs;
        std::vector<std::string> ran;
    };
    const Step steps[] = {
        {microseconds(250'600), 250, {}},
        {microseconds(499'900), 499, {}},
        {milliseconds(500), 500, {"half"}},
        {milliseconds(400), 500, {"half"}},  // the clock never goes back
        {milliseconds(999), 999, {"half"}},
        {milliseconds(1000), 1000, {"half", "half", "second"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(duration_cast<microseconds>(s.at).count());
        ticks.tick(t0 + s.at);
        EXPECT_EQ(e.nowMs(), s.nowMs);
        EXPECT_EQ(ran, s.ran);
    }
}

TEST(DaemonStatus, StateDrivesAndFaults) {
    Enclosure e;
    scenario::sample(e);
    e.dropAnswers(2);
    e.readErrors(1, "sata2");
    const json s = json::parse(statusText(e, "/m", nullptr));
    EXPECT_EQ(s["chip"]["chip_id"], e.with([](Model& m) { return m.state.chip.chipId; }));
    ASSERT_EQ(s["drives"].size(), 3u);  // the RAID 1 and the two free disks
    EXPECT_EQ(s["drives"][0]["name"], "raid0");
    EXPECT_EQ(s["drives"][0]["file"], "/m/raid0");
    EXPECT_EQ(s["drives"][0]["loop"], "");
    EXPECT_EQ(s["drives"][1]["sectors"], e.drives()[1].sectors);
    EXPECT_EQ(s["faults"]["drop_answers"], 2);
    EXPECT_EQ(s["faults"]["read_errors"], 1);
    EXPECT_EQ(s["faults"]["io_drive"], "sata2");
    EXPECT_EQ(s["faults"]["gone"], false);
    // Without loops every name the enclosure can present, arrays first.
    const std::string all = s["volkit_drives"];
    EXPECT_EQ(all.substr(0, 16), "/m/raid0:/m/raid");
    EXPECT_EQ(std::count(all.begin(), all.end(), ':'), 9);
    EXPECT_EQ(all.substr(all.size() - 8), "/m/sata4");
}

// Only a mount of the daemon's own kind whose server is gone is cleared: a
// served one answers, and another kind is never the daemon's.
TEST(DaemonMounts, OnlyADeadOwnMountIsStale) {
    const std::string folder = fs::temp_directory_path().string();
    EXPECT_FALSE(isDeadOwnMount({folder, "fuse.volkit-emu", kFsName}));  // it answers
    EXPECT_FALSE(isDeadOwnMount({"/no/such/folder", "fuse.volkit-emu", kFsName}));
    EXPECT_FALSE(isDeadOwnMount({folder, "fuse", "/dev/fuse"}));
    EXPECT_FALSE(isDeadOwnMount({folder, "tmpfs", kFsName}));
    // Nothing recorded is mounted there: nothing to clean.
    EXPECT_TRUE(cleanStaleMount("/no/such/folder").empty());
}

}  // namespace
