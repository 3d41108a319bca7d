// The conversation lock of Linux drives: one mailbox conversation at a time
// on a device, across open descriptions and processes, on image files, on
// the emulator's FUSE files and on loop device nodes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "drive_files.h"
#include "emu_daemon.h"
#include "platform/drive.h"
#include "platform/linux_drive.h"
#include "platform/linux_files.h"

using namespace volkit;
using volkit::linux_drives::kConversationWaitMs;
using volkit::linux_drives::LinuxDrive;
using volkit::test::EnvVar;
using volkit::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Sleeps through the hook for the life of the object.
class SleepHook {
public:
    explicit SleepHook(std::function<void(std::uint32_t)> hook) { setSleepHook(std::move(hook)); }
    ~SleepHook() { setSleepHook({}); }
    SleepHook(const SleepHook&) = delete;
    SleepHook& operator=(const SleepHook&) = delete;
};

// A drive of its own on path, as another user of the library would open it.
std::unique_ptr<LinuxDrive> driveOn(const std::string& path,
                                    std::uint32_t waitMs = kConversationWaitMs) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<LinuxDrive>(fd, "", 512, waitMs);
}

// Another process in a conversation on path, until told to end it.
class OtherProcess {
public:
    explicit OtherProcess(const std::string& path) {
        int ready[2], release[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            auto d = driveOn(path);
            const char state = d && d->lockConversation() ? 'L' : 'E';
            (void)!::write(ready[1], &state, 1);
            std::uint32_t ms = 0;
            if (::read(release[0], &ms, sizeof ms) == sizeof ms) ::usleep(ms * 1000);
            if (d) d->unlockConversation();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char state = 0;
        if (pid_ > 0 && ::read(ready[0], &state, 1) == 1) locked_ = state == 'L';
        ::close(ready[0]);
    }
    ~OtherProcess() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    bool inConversation() const { return locked_; }
    // Ends the conversation ms from now; returns at once.
    void endAfter(std::uint32_t ms) { (void)!::write(release_, &ms, sizeof ms); }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

std::int64_t msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t)
        .count();
}

// Two drives open on one image file through the platform backend: two open
// descriptions, as two processes would have.
class LinuxConversationLock : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = dir_.file("a.img", 64 * 512);
        env_.emplace("VOLKIT_DRIVES", image_.string());
        driveBackend().resolve();
        first_ = openDrive(0);
        second_ = openDrive(0);
        ASSERT_NE(first_, nullptr);
        ASSERT_NE(second_, nullptr);
    }

    TempDir dir_;
    fs::path image_;
    std::optional<EnvVar> env_;
    DrivePtr first_, second_;
};

TEST_F(LinuxConversationLock, TheSecondWaitsUntilTheFirstEnds) {
    ASSERT_TRUE(first_->lockConversation());
    int sleeps = 0;
    SleepHook hook([&](std::uint32_t) {
        if (++sleeps == 3) first_->unlockConversation();
    });
    EXPECT_TRUE(second_->lockConversation());
    EXPECT_EQ(sleeps, 3) << "it waited for the first conversation, and no longer";
}

TEST_F(LinuxConversationLock, AConversationNeverEndingIsWaitedForAboutTenSeconds) {
    ASSERT_TRUE(first_->lockConversation());
    std::uint64_t slept = 0;
    {
        SleepHook hook([&](std::uint32_t ms) { slept += ms; });
        EXPECT_FALSE(second_->lockConversation());
    }
    EXPECT_GE(slept, 9000u);
    EXPECT_LE(slept, 11000u);
    first_->unlockConversation();
    slept = 0;
    SleepHook hook([&](std::uint32_t ms) { slept += ms; });
    EXPECT_TRUE(second_->lockConversation()) << "a failed wait leaves the drive usable";
    EXPECT_EQ(slept, 0u);
}

TEST_F(LinuxConversationLock, NestedConversationsHoldItUntilTheOutermostEnds) {
    SleepHook hook([](std::uint32_t) {});
    ASSERT_TRUE(first_->lockConversation());
    ASSERT_TRUE(first_->lockConversation());
    first_->unlockConversation();
    EXPECT_FALSE(second_->lockConversation()) << "the outer conversation still runs";
    first_->unlockConversation();
    EXPECT_TRUE(second_->lockConversation());
    second_->unlockConversation();
    second_->unlockConversation();  // one too many: no effect
    EXPECT_TRUE(first_->lockConversation());
}

TEST_F(LinuxConversationLock, ClosingADriveEndsItsConversation) {
    SleepHook hook([](std::uint32_t) {});
    ASSERT_TRUE(first_->lockConversation());
    first_.reset();
    EXPECT_TRUE(second_->lockConversation());
}

// Another process's conversation: the real clock, a short bound that gives
// up, and a wait that ends when the other process is done.
void expectExclusiveAcrossProcesses(const std::string& path) {
    OtherProcess other(path);
    ASSERT_TRUE(other.inConversation()) << path;
    const auto impatient = driveOn(path, 50);
    ASSERT_NE(impatient, nullptr) << path;
    auto t = std::chrono::steady_clock::now();
    EXPECT_FALSE(impatient->lockConversation()) << path;
    EXPECT_GE(msSince(t), 50) << path;

    const auto patient = driveOn(path);
    ASSERT_NE(patient, nullptr) << path;
    t = std::chrono::steady_clock::now();
    other.endAfter(150);
    EXPECT_TRUE(patient->lockConversation()) << path;
    EXPECT_GE(msSince(t), 100) << path << ": it waited for the other process";
}

TEST_F(LinuxConversationLock, AcrossProcessesOnAnImageFile) {
    expectExclusiveAcrossProcesses(image_.string());
}

TEST(LinuxConversationLockEmulated, AcrossProcessesOnFuseFilesAndLoopDevices) {
    if (geteuid() != 0 || !fs::exists("/dev/fuse") || !fs::exists("/dev/loop-control"))
        GTEST_SKIP() << "needs root, FUSE and loop devices";
    volkit::test::EmuDaemon daemon(VOLKIT_EMU_BIN);
    ASSERT_TRUE(daemon.ok()) << "volkit-emu did not start";
    const std::string loop = daemon.driveList().front();
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << loop;
    // The loop device serves the daemon's FUSE file for that drive.
    const std::string fuseFile =
        linux_drives::firstLine("/sys/block/" + loop.substr(5) + "/loop/backing_file");
    ASSERT_FALSE(fuseFile.empty());
    expectExclusiveAcrossProcesses(fuseFile);
    expectExclusiveAcrossProcesses(loop);
}

}  // namespace
