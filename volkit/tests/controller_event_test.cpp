// Change detection against the emulated enclosure: hot-plug, rebuilds,
// spares, SATA errors, settings and a controller that lost its chip id.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "emu_fixture.h"
#include "event_view.h"
#include "transport/trace.h"

using namespace volkit;
using namespace volkit::test;

namespace {

// A RAID 1 on ports 0 and 1 and a free disk on port 2; rebuilds advance only
// when a test says so.
class ControllerEvents : public EmuTest {
protected:
    void SetUp() override {
        EmuTest::SetUp();
        e = &enclosure({1, 1, 1});
        ASSERT_EQ(emu::scenario::array(*e, emu::kRaid1, {0, 1}), 0);
        e->setRebuildSpeed(0);
        backend.attach(*e, 0);
        ASSERT_EQ(discover(), 1);
        // Every drive of the enclosure leads to the controller and the last
        // one found is kept; keep the array's, which the tests never remove.
        ASSERT_EQ(backend.driveName(0), "raid0");
        std::snprintf(CtrlDrive[0].DrivePath, sizeof CtrlDrive[0].DrivePath, "%s",
                      drivePathOf(0).c_str());
    }

    std::vector<Ev> events(std::uint8_t kind = VOLKIT_NOTIFY_PORT_CHANGED,
                           std::uint8_t errors = 0) {
        EventInfo out[kMaxOut];
        std::memset(out, kUnwritten, sizeof out);
        const std::uint8_t notify[2] = {kind, errors};
        std::uint8_t count = 0xAA;
        std::memset(&previous, 0, sizeof previous);
        const std::uint8_t n = _ControllerEvent_(0, &previous, notify, out, &count);
        EXPECT_EQ(n, count);
        for (int i = 0; i < n; ++i) EXPECT_EQ(out[i].Controller, 0);
        return eventsOf(out, n);
    }
    void plugBack(int port) { ASSERT_TRUE(e->plug(port, emu::scenario::disk(port, 1))); }
    void applyTable(std::uint8_t opr, int group, int port) {
        std::uint8_t t[480] = {};
        t[0] = opr, t[1] = static_cast<std::uint8_t>(group), t[4] = static_cast<std::uint8_t>(port);
        ASSERT_TRUE(e->with([&](emu::Model& m) { return m.applyConfig(t, 0); }))
            << e->with([](emu::Model& m) { return m.state.lastConfigError; });
    }

    static constexpr int kMaxOut = 8;
    emu::Enclosure* e = nullptr;
    CtrlInfo previous;
};

TEST_F(ControllerEvents, NothingChangedTwice) {
    EXPECT_EQ(events(), std::vector<Ev>{});
    EXPECT_EQ(events(), std::vector<Ev>{});
}

TEST_F(ControllerEvents, MirrorMemberPulled) {
    ASSERT_TRUE(e->unplug(1));
    EXPECT_EQ(events(), (std::vector<Ev>{{9, 0, 1}}));
    // The caller gets the state that was compared; the baseline moved on.
    EXPECT_EQ(previous.Sata[1].PortState, 2);
    EXPECT_EQ(g_BaselineInfo[0].Sata[1].PortState, 0);
    EXPECT_EQ(events(), std::vector<Ev>{}) << "reported once";
}

TEST_F(ControllerEvents, RebuildAfterReinsertGoesOnAndFinishes) {
    ASSERT_TRUE(e->unplug(1));
    EXPECT_EQ(events(), (std::vector<Ev>{{9, 0, 1}}));
    // The emulated controller starts rebuilding the moment the member is
    // back, so the array is rebuilding, not degraded, when it is looked at.
    plugBack(1);
    EXPECT_EQ(events(), (std::vector<Ev>{{11, 0, 1}}));
    EXPECT_EQ(events(VOLKIT_NOTIFY_RAID_UPDATED), (std::vector<Ev>{{13, 0, 1}}));
    e->setRebuildSpeed(1e9);
    e->advance(1000);
    EXPECT_EQ(events(VOLKIT_NOTIFY_RAID_UPDATED), (std::vector<Ev>{{4, 0, -1}}));
}

TEST_F(ControllerEvents, RebuildingMemberPulled) {
    ASSERT_TRUE(e->unplug(1));
    events();
    plugBack(1);
    events();
    ASSERT_TRUE(e->unplug(1));
    EXPECT_EQ(events(), (std::vector<Ev>{{10, 0, 1}}));
}

TEST_F(ControllerEvents, DiskMovedFromPort2To4) {
    ASSERT_TRUE(e->unplug(2));
    ASSERT_TRUE(e->plug(4, emu::scenario::disk(2, 1)));
    EXPECT_EQ(events(), std::vector<Ev>{}) << "no 19/18 pair";
}

TEST_F(ControllerEvents, NewAndGoneFreeDisks) {
    ASSERT_TRUE(e->plug(3, emu::scenario::disk(3, 1)));
    ASSERT_TRUE(e->unplug(2));
    EXPECT_EQ(events(), (std::vector<Ev>{{18, -1, 3}, {19, -1, 2}}));
}

TEST_F(ControllerEvents, SpareAddedAndDeleted) {
    applyTable(0x92, 0, 2);
    EXPECT_EQ(events(), (std::vector<Ev>{{24, 0, 2}}));
    applyTable(0xC8, 0, 2);
    EXPECT_EQ(events(), (std::vector<Ev>{{25, 1, 2}}));
}

TEST_F(ControllerEvents, SataErrorsOnlyCompareNothing) {
    ASSERT_TRUE(e->unplug(1));
    EXPECT_EQ(events(VOLKIT_NOTIFY_SATA_ERROR, 0x05), (std::vector<Ev>{{20, -1, 0}, {20, -1, 2}}));
}

TEST_F(ControllerEvents, SataErrorsAfterTheComparison) {
    ASSERT_TRUE(e->unplug(1));
    EXPECT_EQ(events(VOLKIT_NOTIFY_CHANGED_ERROR, 0x10), (std::vector<Ev>{{9, 0, 1}, {20, -1, 4}}));
}

TEST_F(ControllerEvents, SettingsComparedOnPortChange) {
    e->with([](emu::Model& m) {
        m.state.arrays[0]->priorityBits = 0x40;
        m.state.arrays[0]->standbyTimer = 30;
        m.state.arrays[0]->password = {'s', 'e', 'c', 'r', 'e', 't', '1', '2'};
    });
    EXPECT_EQ(events(VOLKIT_NOTIFY_RAID_UPDATED), std::vector<Ev>{}) << "only on a port change";
    // The password is eight raw bytes: its trace stops after the eighth.
    g_TraceOn = true;
    ::testing::internal::CaptureStdout();
    const std::vector<Ev> got = events();
    const std::string out = ::testing::internal::GetCapturedStdout();
    g_TraceOn = false;
    EXPECT_EQ(got, (std::vector<Ev>{{15, 0, -1}, {16, 0, -1}, {17, 0, -1}}));
    EXPECT_NE(out.find("tRaidPortInfo.Password = secret12, port = 0\n"), std::string::npos);
    EXPECT_NE(out.find("Password event at RAID[0]\n"), std::string::npos);
    EXPECT_EQ(events(), std::vector<Ev>{});
}

TEST_F(ControllerEvents, ControllerBackWithAnotherChipId) {
    e->with([](emu::Model& m) { m.state.chip.chipId = 13; });
    ASSERT_TRUE(e->unplug(1));
    EXPECT_EQ(events(), (std::vector<Ev>{{9, 0, 1}})) << "compared with its old record";
    EXPECT_EQ(e->with([](emu::Model& m) { return m.state.chip.chipId; }), 10);
    EXPECT_EQ(previous.ChipId, 10);
    EXPECT_EQ(g_BaselineInfo[0].ChipId, 10);
}

TEST_F(ControllerEvents, NothingWrittenWithoutABaseline) {
    EventInfo out[8];
    std::memset(out, 0xEE, sizeof out);
    std::memset(&previous, 0x5A, sizeof previous);
    const std::uint8_t notify[2] = {VOLKIT_NOTIFY_PORT_CHANGED, 0};
    std::uint8_t count = 0xAA;
    EXPECT_EQ(_ControllerEvent_(8, &previous, notify, out, &count), 0);
    EXPECT_EQ(_ControllerEvent_(0, nullptr, notify, out, &count), 0);
    EXPECT_EQ(_ControllerEvent_(0, &previous, nullptr, out, &count), 0);
    EXPECT_EQ(_ControllerEvent_(0, &previous, notify, nullptr, &count), 0);
    EXPECT_EQ(_ControllerEvent_(0, &previous, notify, out, nullptr), 0);
    // A controller whose disks are all new is no controller seen before.
    e->with([](emu::Model& m) { m.state.chip.chipId = 13; });
    ASSERT_TRUE(e->unplug(0));
    ASSERT_TRUE(e->unplug(1));
    EXPECT_EQ(_ControllerEvent_(0, &previous, notify, out, &count), 0);
    EXPECT_EQ(count, 0xAA);
    EXPECT_EQ(out[0].EventType, 0xEEEEEEEEu);
    EXPECT_EQ(previous.ChipId, 0x5A5A);
}

}  // namespace
