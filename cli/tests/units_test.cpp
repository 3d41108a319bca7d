// volkitctl's parts that need no enclosure: the event names a script reads,
// the text tables, and the --program runner's arguments, environment, time
// limit and failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "event_names.h"
#include "program_hook.h"
#include "table_text.h"

using namespace volkitctl;

namespace {

// One row of the event-name table: the kind and array status put into a MonitorEvent, and the
// names eventNames must return for them, in order.
struct NamesCase {
    const char* label;
    mervix::EventKind kind;
    int arrayStatus;
    std::vector<std::string> names;
};

// gtest finds this for the parameter type, so a failing case is printed by its label instead of as
// raw bytes.
void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.label; }

class EventNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(EventNamesTest, NamesInOrder) {
    mervix::MonitorEvent e;
    e.kind = GetParam().kind;
    e.arrayStatus = GetParam().arrayStatus;
    EXPECT_EQ(eventNames(e), GetParam().names);
}

using K = mervix::EventKind;
// Test names come from each label. In these rows a removal adds a second name only when the status
// is degraded or broken.
INSTANTIATE_TEST_SUITE_P(
    Table, EventNamesTest,
    ::testing::Values(
        NamesCase{"InsertedFree", K::DiskInserted, -1, {"DiskInserted"}},
        NamesCase{
            "InsertedIntoRebuild", K::DiskInserted, VOLKIT_STATUS_REBUILDING, {"DiskInserted"}},
        NamesCase{"RemovedFree", K::DiskRemoved, -1, {"DiskRemoved"}},
        NamesCase{"RemovedLeavingNormal", K::DiskRemoved, VOLKIT_STATUS_NORMAL, {"DiskRemoved"}},
        NamesCase{"RemovedDegrading",
                  K::DiskRemoved,
                  VOLKIT_STATUS_DEGRADED,
                  {"DiskRemoved", "DegradedArray"}},
        NamesCase{"RemovedBreaking", K::DiskRemoved, VOLKIT_STATUS_BROKEN, {"DiskRemoved", "Fail"}},
        NamesCase{"Created", K::ArrayCreated, VOLKIT_STATUS_NORMAL, {"NewArray"}},
        NamesCase{"Deleted", K::ArrayDeleted, -1, {"DeviceDisappeared"}},
        NamesCase{"Rebuilt", K::ArrayRebuilt, VOLKIT_STATUS_NORMAL, {"RebuildFinished"}}),
    [](const auto& info) { return std::string(info.param.label); });

// As these cases show, a name is given only when a multiple of 20 below 100 is reached or crossed
// going up; 19 to 45 crosses 20 and 40 and gives the higher one.
TEST(RebuildSteps, EachStepOfTwentyOnce) {
    EXPECT_EQ(rebuildStepName(0, 19), "");
    EXPECT_EQ(rebuildStepName(0, 20), "Rebuild20");
    EXPECT_EQ(rebuildStepName(20, 39), "");
    EXPECT_EQ(rebuildStepName(19, 45), "Rebuild40");  // a pass that jumps reports the last step
    EXPECT_EQ(rebuildStepName(79, 85), "Rebuild80");
    EXPECT_EQ(rebuildStepName(85, 100), "");  // RebuildFinished says the end
    EXPECT_EQ(rebuildStepName(60, 40), "");   // a restarted rebuild reports nothing backwards
}

// A start is reported only on a change into a rebuilding status from one that is not rebuilding; a
// move between the two rebuilding statuses is not a start.
TEST(RebuildSteps, StartIsTheStateChange) {
    EXPECT_TRUE(rebuildStarted(VOLKIT_STATUS_DEGRADED, VOLKIT_STATUS_REBUILDING));
    EXPECT_TRUE(rebuildStarted(VOLKIT_STATUS_NORMAL, VOLKIT_STATUS_REBUILDING2));
    EXPECT_FALSE(rebuildStarted(VOLKIT_STATUS_REBUILDING, VOLKIT_STATUS_REBUILDING));
    EXPECT_FALSE(rebuildStarted(VOLKIT_STATUS_REBUILDING2, VOLKIT_STATUS_REBUILDING));
    EXPECT_FALSE(rebuildStarted(VOLKIT_STATUS_REBUILDING, VOLKIT_STATUS_NORMAL));
    EXPECT_EQ(alarmName(VOLKIT_STATUS_NORMAL), "");
}

// "34℃" is five bytes but three characters. "HDA Temperature" sets the middle column to 15, and
// the last row's empty third cell leaves no trailing blanks.
TEST(TextTableTest, ColumnsAlignByCharactersNotBytes) {
    TextTable t({"ID", "NAME", "TEMP"});
    t.add({"194", "HDA Temperature", "34℃"});
    t.add({"1", "x", ""});
    EXPECT_EQ(t.render("> "),
              "> ID   NAME             TEMP\n"
              "> 194  HDA Temperature  34℃\n"
              "> 1    x\n");
}

class HookTest : public ::testing::Test {
protected:
    // Each test gets its own folder from mkdtemp, which fills in the XXXXXX in place; TearDown
    // removes it with everything the scripts wrote.
    void SetUp() override {
        char tmpl[] = "/tmp/volkitctl-hook.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Writes an executable shell script named hook in the test folder; each call overwrites the
    // one before.
    std::string script(const std::string& body) {
        const std::string path = dir_ + "/hook";
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::string read(const std::string& name) {
        std::ifstream f(dir_ + "/" + name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string dir_;
};

// Each argument is echoed between brackets, so an empty one shows as [] and one with blanks and
// shell syntax must arrive whole. No pwned file may appear, and the last line checks both
// environment variables.
TEST_F(HookTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    const std::string out = dir_ + "/args";
    const HookRun run = runHook(script("for a in \"$@\"; do echo \"[$a]\"; done > " + out +
                                       "; echo \"$VOLKIT_EVENT/$VOLKIT_DISK\" >> " + out),
                                {"DiskRemoved", "", "a b;$(touch " + dir_ + "/pwned)"},
                                {{"VOLKIT_EVENT", "DiskRemoved"}, {"VOLKIT_DISK", "3"}}, 5);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(read("args"),
              "[DiskRemoved]\n[]\n[a b;$(touch " + dir_ + "/pwned)]\nDiskRemoved/3\n");
    EXPECT_NE(::access((dir_ + "/pwned").c_str(), F_OK), 0);
}

TEST_F(HookTest, ExitStatusIsReported) {
    const HookRun run = runHook(script("exit 7"), {}, {}, 5);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 7);
}

TEST_F(HookTest, AProgramThatHangsIsKilledInTime) {
    const auto t0 = std::chrono::steady_clock::now();
    // The limit is 0.3 seconds against a 30-second sleep; finishing in under 5 seconds shows that
    // the limit ended the program, not the sleep.
    const HookRun run = runHook(script("sleep 30"), {}, {}, 0.3);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

TEST_F(HookTest, AMissingProgramIsNotStarted) {
    EXPECT_FALSE(runHook(dir_ + "/none", {}, {}, 1).started);
}

TEST_F(HookTest, TheProgramGetsTheOrdinarySignalMask) {
    // The monitor blocks SIGTERM to wait for it; the program must not
    // inherit that, or it could never be asked to stop.
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &old);
    const HookRun run = runHook(script("kill -TERM $$; sleep 5; exit 0"), {}, {}, 10);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(run.signal, SIGTERM);
}

}  // namespace
