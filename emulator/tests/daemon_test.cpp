// volkit-emu as a separate process: FUSE mount, loop devices, the library's
// transport through /dev/loopN, control commands, restarts with the state
// kept, clean shutdown, and refusal of bad input. Needs root and /dev/fuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/drive.h"
#include "transport/commands.h"
#include "transport/mailbox.h"
#include "transport/transport.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace volkit;

namespace {

// Fills why with the first unmet need, root first and then read-write access to /dev/fuse; an
// untouched why means the test can run.
bool canRun(std::string& why) {
    if (::geteuid() != 0)
        why = "not root";
    else if (::access("/dev/fuse", R_OK | W_OK) != 0)
        why = "/dev/fuse is missing";
    return why.empty();
}

// Skips the calling test with the reason; used in SetUp, so every DaemonTest body is skipped on an
// unfit machine.
#define REQUIRE_FUSE()                                                                     \
    do {                                                                                   \
        std::string why;                                                                   \
        if (!canRun(why)) GTEST_SKIP() << "daemon tests need root and /dev/fuse: " << why; \
    } while (0)

// A fresh folder made by mkdtemp, removed with everything in it when the object ends; removal
// errors are ignored.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/volkit-emu-test-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Takes the fifth whitespace-separated field of each mountinfo line, the mount point, and compares
// it as raw text with p; an empty p matches no line.
bool mounted(const fs::path& p) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string a, b, c, d, point;
        f >> a >> b >> c >> d >> point;
        if (point == p.string()) return true;
    }
    return false;
}

// One daemon process; stopped (and its mount cleared) on every path.
class Daemon {
public:
    // Starts the daemon binary named by VOLKIT_EMU_BIN with --state and --mount first and then the
    // extra arguments, with stdout and stderr sent into two pipes that the parent reads.
    Daemon(const fs::path& state, const fs::path& mount, std::vector<std::string> extra = {})
        : mount_(mount) {
        std::vector<std::string> args = {VOLKIT_EMU_BIN, "--state", state.string(), "--mount",
                                         mount.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        // In the child, both pipes' write ends become fds 1 and 2 and every original pipe end is
        // closed; if execv returns, exit status 127 reaches wait().
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::close(out[0]), ::close(err[0]), ::close(out[1]), ::close(err[1]);
            std::vector<char*> argv;
            // std::string::data() gives a writable char* here, and args outlives execv, so argv
            // needs no copies.
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]), ::close(err[1]);
        out_ = out[0], err_ = err[0];
    }
    // Runs stop() only while the process is still unreaped, then lazily detaches a mount left
    // behind; after leaveMount() mount_ is empty, so the mount stays.
    ~Daemon() {
        if (pid_ > 0) stop();
        if (mounted(mount_)) ::umount2(mount_.c_str(), MNT_DETACH);
        ::close(out_), ::close(err_);
    }

    // The next VOLKIT_DRIVES line, or "" when none came within the time.
    std::string nextDrives(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // The deadline covers the whole call, so lines that are read and discarded do not extend
        // the wait.
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto nl = outBuf_.find('\n'); nl != std::string::npos) {
                std::string line = outBuf_.substr(0, nl);
                outBuf_.erase(0, nl + 1);
                // Lines without the VOLKIT_DRIVES= prefix are dropped; the 14 skipped characters
                // are that prefix, and an empty drive list returns "".
                if (line.rfind("VOLKIT_DRIVES=", 0) == 0) return line.substr(14);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            // Recomputed on each round: a 20 s limit with 19.5 s gone leaves a 500 ms poll.
            if (left.count() <= 0) return "";
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
            char buf[512];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            // End of file or a read error ends the wait at once instead of polling until the
            // deadline.
            if (n <= 0) return "";
            outBuf_.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Waits for the process to end by itself; its exit status, or -1.
    int wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            // Reaps without blocking, checking every 20 ms; pid_ is cleared so that stop() and the
            // destructor never signal a reaped pid.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // Death by a signal gives -1, the same as a timeout, so stop(SIGKILL) returns -1.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // Leaves the mount as the process left it, for a successor to find.
    void leaveMount() { mount_.clear(); }
    // Sends sig and waits up to 20 s; a process still alive after that is killed and reaped, and
    // the -1 from the timeout is returned.
    int stop(int sig = SIGTERM) {
        ::kill(pid_, sig);
        int rc = wait();
        if (rc == -1 && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        return rc;
    }
    // Drains stderr until 100 ms pass with no data or the pipe ends; what is read is used up, so a
    // later call returns only newer text.
    std::string errText() {
        std::string s;
        char buf[512];
        pollfd p{err_, POLLIN, 0};
        while (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::read(err_, buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, static_cast<std::size_t>(n));
        }
        return s;
    }

private:
    fs::path mount_;
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string outBuf_;
};

// Splits a colon-joined list; "" gives an empty vector, so a nextDrives() timeout shows up as size
// 0.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string p; std::getline(in, p, ':');) out.push_back(p);
    return out;
}

// Parses the mount's status file, so a bad status text throws a json parse error in the test.
json statusOf(const fs::path& mount) {
    std::ifstream in(mount / "status");
    return json::parse(in);
}

// The control file's verdict on a command: "ok", or the error line.
std::string control(const fs::path& mount, const std::string& cmd) {
    // One write per call, then the verdict is read back through a new open of the same file.
    const int fd = ::open((mount / "control").c_str(), O_WRONLY);
    if (fd < 0) return "open failed";
    const ssize_t n = ::write(fd, cmd.data(), cmd.size());
    ::close(fd);
    std::ifstream in(mount / "control");
    std::string line;
    std::getline(in, line);
    // A short or failed write is reported as such only when the verdict still says ok; otherwise
    // the daemon's error line is returned.
    if (n != static_cast<ssize_t>(cmd.size()) && line == "ok")
        return "write failed without a reason";
    return line;
}

class DaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_FUSE();
        // Resets the library globals to fixed starting values so that each test begins alike,
        // whatever ran before.
        g_SeqId = 1;
        VendorID = kDefaultVendorID;
        // The mount point is a subfolder of one temporary folder, and the state folder is another,
        // so each test uses its own pair.
        fs::create_directory(mount.path / "m");
        mnt = mount.path / "m";
    }
    // Clears the drive list and backend so that the devices of one test do not carry into the
    // next.
    void TearDown() override {
        ::unsetenv("VOLKIT_DRIVES");
        setDriveBackend(nullptr);
    }
    TempDir state, mount;
    fs::path mnt;
};

TEST_F(DaemonTest, SampleOverLoopDevicesAnswersEveryCommand) {
    Daemon d(state.path, mnt, {"--sample", "--loop"});
    // With --loop the names are loop block devices, each checked with stat before use.
    const auto drives = split(d.nextDrives());
    ASSERT_EQ(drives.size(), 2u) << d.errText();  // the RAID 1 and the free disk
    for (const auto& dev : drives) {
        struct stat st {};
        ASSERT_EQ(::stat(dev.c_str(), &st), 0) << dev;
        EXPECT_TRUE(S_ISBLK(st.st_mode)) << dev;
    }
    ::setenv("VOLKIT_DRIVES", (drives[0] + ":" + drives[1]).c_str(), 1);
    driveBackend().resolve();
    auto drive = openDrive(0);
    ASSERT_TRUE(drive);
    std::uint8_t chip[kChipInfoSize];
    {
        // The session and its lock live only in this block; every command below builds a
        // Conversation from the drive and the session's lock sector and is expected to return 1.
        MailboxSession s(*drive, 5, chip);
        ASSERT_EQ(s.state(), MailboxSession::State::Answered);
        const std::uint32_t lock = s.lockSector();
        EXPECT_EQ(chip[0], 0x12);
        EXPECT_EQ(setChipFeat(volkit::Conversation(*drive, lock), 10), 1);
        const std::uint8_t all[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(clearNotifyFlag(volkit::Conversation(*drive, lock), all), 1);
        std::uint8_t bank = 9;
        EXPECT_EQ(accessChipRegister(volkit::Conversation(*drive, lock), 0, bank, 0xFCD7), 1);
        EXPECT_EQ(bank, 0);
        std::uint8_t flag = 9;
        EXPECT_EQ(getFirmwareFlag(volkit::Conversation(*drive, lock), flag), 1);
        EXPECT_EQ(setAlarmMute(volkit::Conversation(*drive, lock)), 1);
        std::uint8_t disks[kAllSataInfoSize];
        EXPECT_EQ(getAllSataInfo(volkit::Conversation(*drive, lock), disks), 1);
        EXPECT_EQ(disks[2 * 80 + 65], 3);  // the spare
        std::uint8_t port[kSataPortRecordSize];
        EXPECT_EQ(getSataPortInfo(volkit::Conversation(*drive, lock), 3, port), 1);
        const std::uint8_t sel[4] = {3, 2, 0, 0xE0};
        std::uint8_t smart[kBlockSize] = {};
        smart[2] = 0xD0, smart[8] = 0x4F, smart[10] = 0xC2, smart[12] = 0xA0, smart[14] = 0xB0;
        EXPECT_EQ(getDiskSmart(volkit::Conversation(*drive, lock), sel, smart), 1);
        EXPECT_EQ(smart[16 + 2], 1);
        std::uint8_t name[32] = "Archive";
        EXPECT_EQ(setRaidName(volkit::Conversation(*drive, lock), 3, 0, name), 1);
        std::uint8_t lights[kLightTableSize] = {};
        EXPECT_EQ(identifyDisk(volkit::Conversation(*drive, lock), lights), 1);
        std::uint8_t summaries[kAllRaidInfoSize];
        EXPECT_EQ(getAllRaidInfo(volkit::Conversation(*drive, lock), summaries), 1);
        EXPECT_EQ(summaries[64] & 1, 1);
        std::uint8_t raid[kRaidPortRecordSize];
        EXPECT_EQ(getRaidPortInfo(volkit::Conversation(*drive, lock), 0, raid), 1);
        EXPECT_EQ(raid[84], 1);
        std::uint8_t setting[kPortSettingSize] = {0, 8};
        setting[78] = 30;
        EXPECT_EQ(setRaidPortSetting(volkit::Conversation(*drive, lock), setting), 1);
        std::uint8_t flash[kBlockSize] = {0x31, 0x08, 0x05, 0};
        EXPECT_EQ(flashAccess(volkit::Conversation(*drive, lock), flash), 1);
        std::uint8_t key[kKeyRecordSize] = {1, 2, 3};
        EXPECT_EQ(accessKeyArea(volkit::Conversation(*drive, lock), 1, 0, key), 1);
        // Last, a configuration: the free disk becomes a second spare.
        std::uint8_t table[kBlockSize] = {0x92, 0, 15, 0, 3, 0, 2};
        EXPECT_EQ(setRaidConfig(volkit::Conversation(*drive, lock), table, 0), 1);
    }
    const json s = statusOf(mnt);
    EXPECT_EQ(s["chip"]["chip_id"], 0);  // reset by the configuration
    EXPECT_TRUE(s["chip"]["buzzer_muted"].get<bool>());
    EXPECT_EQ(s["arrays"][0]["standby_timer"], 30);
    EXPECT_EQ(s["ports"][3]["pages"][0]["kind"], 3);
    EXPECT_EQ(s["chip"]["key_area"].get<std::string>().substr(0, 6), "010203");
    // The free disk's loop device goes once it is a spare.
    EXPECT_EQ(split(d.nextDrives()).size(), 1u);
    // Closes the library's handle on the loop device before the daemon is stopped.
    drive.reset();
    EXPECT_EQ(d.stop(), 0);
    EXPECT_FALSE(mounted(mnt));
    // After a clean stop, no device still has a backing file in sysfs, so each loop device has
    // been detached.
    for (const auto& dev : drives) {
        const std::string backing =
            "/sys/block/" + fs::path(dev).filename().string() + "/loop/backing_file";
        EXPECT_FALSE(fs::exists(backing)) << dev << " still attached";
    }
}

TEST_F(DaemonTest, ControlCommandsAndBadOnes) {
    Daemon d(state.path, mnt, {"--sample"});
    // Without loops: every name the enclosure can present, arrays first.
    const auto files = split(d.nextDrives());
    // Without --loop the names are files in the mount: ten, with the arrays first; files[9] is
    // named but not present.
    ASSERT_EQ(files.size(), 10u) << d.errText();
    EXPECT_EQ(files[0], (mnt / "raid0").string());
    EXPECT_EQ(files[8], (mnt / "sata3").string());
    EXPECT_TRUE(fs::exists(files[8]));
    EXPECT_FALSE(fs::exists(files[9]));
    // A command ends with a newline or at the end of the write, and one write may hold several
    // commands.
    EXPECT_EQ(control(mnt, "unplug 3\n"), "ok");
    json s = statusOf(mnt);
    EXPECT_TRUE(s["ports"][3].is_null());
    EXPECT_EQ(s["drives"].size(), 1u);
    EXPECT_EQ(control(mnt, "plug 4 NEW0001 1TB Calder CX1000 SATA\nbutton\ndrop 2"), "ok");
    s = statusOf(mnt);
    EXPECT_EQ(s["ports"][4]["serial"], "NEW0001");
    EXPECT_EQ(s["faults"]["drop_answers"], 2);
    EXPECT_EQ(s["chip"]["notify"].get<std::string>().substr(18, 2), "40");

    // now_ms moves between reads, so it is dropped from both sides of the comparison.
    s.erase("now_ms");
    for (const char* bad : {"launch rockets\n", "unplug 9\n", "plug 1 X 2TB\n"})
        EXPECT_EQ(control(mnt, bad).rfind("error: ", 0), 0u) << bad;
    json after = statusOf(mnt);
    after.erase("now_ms");
    EXPECT_EQ(after, s) << "a refused command changed the state";
    EXPECT_NE(d.errText().find("unknown command \"launch\""), std::string::npos);
}

TEST_F(DaemonTest, StateAndDataSurviveARestart) {
    std::vector<std::uint8_t> data(4096);
    // A pattern that wraps at 256, written 1 MiB into raid0 and read back after the restart.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
    std::uint32_t serial = 0;
    {
        Daemon d(state.path, mnt, {"--sample"});
        ASSERT_FALSE(d.nextDrives().empty()) << d.errText();
        const int fd = ::open((mnt / "raid0").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, data.data(), data.size(), 1 << 20),
                  static_cast<ssize_t>(data.size()));
        ::close(fd);
        EXPECT_EQ(control(mnt, "unplug 3\nrebuild-speed 7"), "ok");
        serial = statusOf(mnt)["chip"]["serial"];
        // SIGINT must also end with exit status 0 and no mount left behind.
        EXPECT_EQ(d.stop(SIGINT), 0);
        EXPECT_FALSE(mounted(mnt));
    }
    // Without --sample the daemon loads the state folder written by the first run.
    Daemon d(state.path, mnt);  // no --sample: the folder's state
    ASSERT_FALSE(d.nextDrives().empty()) << d.errText();
    const json s = statusOf(mnt);
    EXPECT_TRUE(s["ports"][3].is_null());
    EXPECT_EQ(s["rebuild_units_per_second"], 7);
    EXPECT_EQ(s["chip"]["serial"], serial);
    EXPECT_EQ(s["arrays"][0]["level_name"], "RAID 1");
    std::vector<std::uint8_t> back(data.size());
    const int fd = ::open((mnt / "raid0").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, back.data(), back.size(), 1 << 20), static_cast<ssize_t>(back.size()));
    ::close(fd);
    EXPECT_EQ(back, data);
    EXPECT_EQ(d.stop(), 0);
}

TEST_F(DaemonTest, DamagedStateStopsStartUpAndIsKept) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"not JSON", "{ this is not json", "is not valid JSON"},
        {"a field missing", R"({"ports": []})", "is damaged: missing field \"chip\""},
    };
    // Each round overwrites state.json; the Daemon ends within the round, so the mount point is
    // free for the next one.
    for (const Case& c : cases) {
        { std::ofstream(state.path / "state.json") << c.text; }
        Daemon d(state.path, mnt);
        // Start-up failures exit with 1, while bad arguments exit with 2.
        EXPECT_EQ(d.wait(), 1) << c.what;
        EXPECT_NE(d.errText().find(c.message), std::string::npos) << c.what;
        std::ifstream in(state.path / "state.json");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text) << c.what;
        EXPECT_FALSE(mounted(mnt)) << c.what;
    }
}

TEST_F(DaemonTest, BusyMountPointAndBusyStateFolder) {
    Daemon first(state.path, mnt, {"--sample"});
    ASSERT_FALSE(first.nextDrives().empty()) << first.errText();
    TempDir other;
    // The same mount point with another state folder is refused, and so is the same state folder
    // with another mount point below.
    Daemon second(other.path, mnt);
    EXPECT_EQ(second.wait(), 1);
    EXPECT_NE(second.errText().find("is busy"), std::string::npos);
    fs::create_directory(mount.path / "m2");
    Daemon third(state.path, mount.path / "m2");
    EXPECT_EQ(third.wait(), 1);
    EXPECT_NE(third.errText().find("in use by another volkit-emu"), std::string::npos);
    EXPECT_EQ(first.stop(), 0);
}

TEST_F(DaemonTest, BadArguments) {
    Daemon d(state.path, mnt, {"--frobnicate"});
    EXPECT_EQ(d.wait(), 2);
    const std::string err = d.errText();
    EXPECT_NE(err.find("unknown or incomplete argument \"--frobnicate\""), std::string::npos)
        << err;
    EXPECT_NE(err.find("usage: volkit-emu"), std::string::npos);
}

// Backing files of the loop devices attached to files under folder.
std::vector<std::string> loopsUnder(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // Only loop devices have loop/backing_file, so other block devices are skipped; the names of
    // the devices are collected, not their backing paths.
    for (const auto& dev : fs::directory_iterator("/sys/block", ec)) {
        std::ifstream in(dev.path() / "loop" / "backing_file");
        std::string backing;
        // The trailing "/" keeps a folder such as ".../m" from matching files under ".../m2".
        if (std::getline(in, backing) && backing.rfind(folder.string() + "/", 0) == 0)
            out.push_back(dev.path().filename().string());
    }
    return out;
}

json stateFile(const fs::path& state) {
    std::ifstream in(state / "state.json");
    return json::parse(in);
}

// Killed, the daemon leaves its mount and loops behind; the next start on the
// same state folder cleans them up, and what was done just before the kill
// was saved already.
TEST_F(DaemonTest, KilledDaemonIsCleanedUpAndKeepsItsLastCommand) {
    {
        Daemon d(state.path, mnt, {"--sample", "--loop"});
        ASSERT_EQ(split(d.nextDrives()).size(), 2u) << d.errText();
        EXPECT_EQ(control(mnt, "unplug 3\nrebuild-speed 9"), "ok");
        // Saved as the command was done, not at the next tick.
        const json saved = stateFile(state.path);
        EXPECT_TRUE(saved["ports"][3].is_null());
        EXPECT_EQ(saved["rebuild_units_per_second"], 9);
        ASSERT_EQ(split(d.nextDrives()).size(), 1u);  // the pulled disk's loop is gone
        // SIGKILL gives the daemon no chance to clean up; leaveMount keeps the destructor from
        // removing what the next daemon must find.
        d.stop(SIGKILL);
        d.leaveMount();
        EXPECT_TRUE(mounted(mnt)) << "a killed daemon unmounted";
        EXPECT_EQ(loopsUnder(mnt).size(), 1u);  // the RAID 1's
    }
    // --loop without --sample: the state comes from the folder, and the stale mount and loop
    // device are expected to be cleared at start-up.
    Daemon d(state.path, mnt, {"--loop"});
    const auto drives = split(d.nextDrives());
    ASSERT_EQ(drives.size(), 1u) << d.errText();
    const std::string err = d.errText();
    EXPECT_NE(err.find("cleaned up after a killed daemon: mount " + mnt.string()),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("cleaned up after a killed daemon: loop device"), std::string::npos) << err;
    EXPECT_EQ(loopsUnder(mnt).size(), 1u);  // the new daemon's own, the old one gone
    const json s = statusOf(mnt);
    EXPECT_TRUE(s["ports"][3].is_null());
    EXPECT_EQ(s["rebuild_units_per_second"], 9);
    EXPECT_EQ(d.stop(), 0);
    EXPECT_FALSE(mounted(mnt));
    EXPECT_TRUE(loopsUnder(mnt).empty());
    // The serving record holds the mount point, as written below; after a clean stop it is gone.
    EXPECT_FALSE(fs::exists(state.path / "serving"));
}

// A record naming the mount point does not make someone else's mount there
// the daemon's to clear.
TEST_F(DaemonTest, SomeoneElsesMountStaysAnError) {
    // A tmpfs mount plus a serving record naming the same point: the record alone must not let the
    // daemon clear another's mount.
    ASSERT_EQ(::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m"), 0);
    { std::ofstream(mnt / "theirs") << "keep"; }
    { std::ofstream(state.path / "serving") << mnt.string() << "\n"; }
    Daemon d(state.path, mnt, {"--sample"});
    EXPECT_EQ(d.wait(), 1);
    EXPECT_NE(d.errText().find("is busy"), std::string::npos);
    EXPECT_TRUE(mounted(mnt));
    EXPECT_TRUE(fs::exists(mnt / "theirs"));
    ::umount2(mnt.c_str(), MNT_DETACH);
}

// A control text past the limit is refused whole over the control file too,
// though FUSE hands it over in pieces; the echo of a bad token stays short.
TEST_F(DaemonTest, LongControlTextIsRefusedWhole) {
    Daemon d(state.path, mnt, {"--sample"});
    ASSERT_FALSE(d.nextDrives().empty()) << d.errText();
    // More than 1,100,000 bytes: a valid first command, padding comment lines, then a bad last
    // line.
    std::string text = "drop 5\n";
    while (text.size() < 1100000) text += "# a comment that pads the text out\n";
    text += "bogus\n";
    const int fd = ::open((mnt / "control").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const ssize_t n = ::write(fd, text.data(), text.size());
    // errno is saved before close can change it.
    const int writeErr = errno;
    ::close(fd);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(writeErr, EFBIG);
    std::ifstream in(mnt / "control");
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("longer than 65536 bytes"), std::string::npos) << line;
    // drop_answers stays 0, so the first command was not applied although FUSE delivered it in an
    // earlier piece.
    EXPECT_EQ(statusOf(mnt)["faults"]["drop_answers"], 0);

    // A 60000-digit port number must be refused with a short reply and a short stderr line.
    const std::string reply = control(mnt, "unplug " + std::string(60000, '9') + "\n");
    EXPECT_EQ(reply.rfind("error: ", 0), 0u) << reply.substr(0, 80);
    EXPECT_LT(reply.size(), 160u);
    EXPECT_LT(d.errText().size(), 400u);
    // A normal command still works after the refusals.
    EXPECT_EQ(control(mnt, "drop 2"), "ok");
    EXPECT_EQ(statusOf(mnt)["faults"]["drop_answers"], 2);
}

// Every file of a folder with its content ("<folder>" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // Keys are paths relative to dir, and the sorted map makes two snapshots equal whatever order
    // the folder was walked in.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string rel = fs::relative(e.path(), dir).string();
        if (e.is_directory()) {
            out[rel] = "<folder>";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

// A damaged state folder stops start-up with the file and the field named,
// and is left exactly as it was.
TEST_F(DaemonTest, DamagedFolderIsRefusedAndLeftAsItWas) {
    {
        // Makes a real state folder: a sample run and a clean stop.
        Daemon d(state.path, mnt, {"--sample"});
        ASSERT_FALSE(d.nextDrives().empty()) << d.errText();
        EXPECT_EQ(d.stop(), 0);
    }
    const json good = stateFile(state.path);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        const char* message;
    };
    // Turns a captureless edit of the JSON into a damage step that loads state.json, changes it
    // and writes it back.
    auto edit = [](void (*change)(json&)) {
        return [change](const fs::path& dir) {
            json j = stateFile(dir);
            change(j);
            std::ofstream(dir / "state.json") << j.dump(1);
        };
    };
    const Case cases[] = {
        {"member port 300", edit([](json& j) { j["arrays"][0]["members"][0]["port"] = 300; }),
         "state.json is damaged: field \"port\" is out of range"},
        {"size -1", edit([](json& j) { j["ports"][0]["size_units"] = -1; }),
         "state.json is damaged: field \"size_units\" is out of range"},
        {"speed 1e30", edit([](json& j) { j["rebuild_units_per_second"] = 1e30; }),
         "state.json is damaged: field \"rebuild_units_per_second\" is out of range"},
        {"images as a file",
         [](const fs::path& dir) {
             fs::remove_all(dir / "images");
             std::ofstream(dir / "images") << "x";
         },
         "images is not a folder"},
        {"state.json as a folder",
         [](const fs::path& dir) {
             fs::remove(dir / "state.json");
             fs::create_directory(dir / "state.json");
         },
         "state.json is not a plain file"},
        {"short flash bank", [](const fs::path& dir) { fs::resize_file(dir / "flash1.bin", 100); },
         "flash1.bin holds 100 bytes"},
    };
    for (const Case& c : cases) {
        TempDir copy;
        // Every case damages its own copy, so the folder made above stays as it was, which the
        // last check confirms.
        fs::copy(state.path, copy.path, fs::copy_options::recursive);
        // Leaves out any serving record so that only the damage can stop start-up.
        fs::remove(copy.path / "serving");
        c.damage(copy.path);
        const auto before = snapshot(copy.path);
        Daemon d(copy.path, mnt);
        EXPECT_EQ(d.wait(), 1) << c.what;
        const std::string err = d.errText();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        // Refusal must not repair, rewrite or add any file in the damaged folder.
        EXPECT_EQ(snapshot(copy.path), before) << c.what << ": the folder was changed";
        EXPECT_FALSE(mounted(mnt)) << c.what;
    }
    EXPECT_EQ(stateFile(state.path), good);
}

}  // namespace
