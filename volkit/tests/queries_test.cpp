// Status queries of a registered controller: records, monitor,
// notifications and the rebuild progress.
#include <cstring>
#include <string>

#include "emu_fixture.h"
#include "wire/le.h"
#include "mem_drive.h"
#include "operations/monitor.h"
#include "transport/trace.h"

using namespace volkit;
using namespace volkit::test;

namespace {

class Queries : public EmuTest {
protected:
    // Each test starts with one RAID 1 array over members 0 and 1 on an attached enclosure, and
    // discovery has already registered exactly one controller.
    void SetUp() override {
        EmuTest::SetUp();
        e = &enclosure({2, 2, 3});
        emu::scenario::array(*e, emu::kRaid1, {0, 1});
        backend.attach(*e, 0);
        ASSERT_EQ(discover(), 1);
    }
    // Clears all ten pending notification bytes in the emulator, then sets only the listed
    // index/value pairs.
    void setNotify(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
        e->with([&](emu::Model& m) {
            m.state.chip.notify = {};
            for (auto [i, v] : bytes) m.state.chip.notify[static_cast<std::size_t>(i)] = v;
        });
    }
    std::array<std::uint8_t, 10> pending() {
        return e->with([](emu::Model& m) { return m.state.chip.notify; });
    }
    emu::Enclosure* e = nullptr;
};

TEST_F(Queries, ControllerInfoIsTwelveExchanges) {
    const auto reads = backend.reads(), writes = backend.writes();
    CtrlInfo info;
    // Twelve reads and twelve writes, and the record matches byte for byte what discovery stored
    // in table[0].
    ASSERT_EQ(_GetControllerInfo_(0, &info), 1);
    EXPECT_EQ(backend.reads() - reads, 12u);
    EXPECT_EQ(backend.writes() - writes, 12u);
    EXPECT_EQ(std::memcmp(&info, &table[0], sizeof info), 0);
}

TEST_F(Queries, PortEntriesMatchTheControllerRecord) {
    // Ports 0 to 4 must match the Sata and Raid arrays of the discovered record.
    for (std::uint8_t p = 0; p < 5; ++p) {
        SataEntry s;
        ASSERT_EQ(_GetSataPortInfo_(0, p, &s), 1);
        EXPECT_EQ(std::memcmp(&s, &table[0].Sata[p], sizeof s), 0) << int(p);
        RaidEntry r;
        ASSERT_EQ(_GetRaidPortInfo_(0, p, &r), 1);
        EXPECT_EQ(std::memcmp(&r, &table[0].Raid[p], sizeof r), 0) << int(p);
    }
}

TEST_F(Queries, OutOfRangeArgumentsTouchNoDrive) {
    const auto reads = backend.reads(), writes = backend.writes();
    CtrlInfo info;
    SataEntry s;
    RaidEntry r;
    HwMonitorInfo m;
    NotifyEvent ev;
    // Controller index 8 and port 5 are past the ends, and a null output is refused. Index 3 is in
    // range but was never registered. None of these may read, write or sleep.
    EXPECT_EQ(_GetControllerInfo_(8, &info), 0);
    EXPECT_EQ(_GetSataPortInfo_(8, 0, &s), 0);
    EXPECT_EQ(_GetSataPortInfo_(0, 5, &s), 0);
    EXPECT_EQ(_GetRaidPortInfo_(0, 5, &r), 0);
    EXPECT_EQ(_GetRaidPortInfo_(8, 0, &r), 0);
    EXPECT_EQ(_GetHwMonitorInfo_(8, &m), 0);
    EXPECT_EQ(_GetNotificationFlag_(8, &ev, &m), 0);
    EXPECT_EQ(_GetRaidRebuildingPercentage_(8, 0), 0u);
    EXPECT_EQ(_GetControllerInfo_(0, nullptr), 0);
    // An index discovery never registered names no drive: no waiting either.
    EXPECT_EQ(_GetControllerInfo_(3, &info), 0);
    EXPECT_EQ(backend.reads(), reads);
    EXPECT_EQ(backend.writes(), writes);
    EXPECT_EQ(backend.sleptMs(), 0u);
}

TEST_F(Queries, OpenFailuresRetryFiveTimesHalfASecondApart) {
    emu::EmuBackend gone;  // the drive numbers now lead nowhere
    CtrlInfo info;
    g_TraceOn = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(_GetControllerInfo_(0, &info), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    g_TraceOn = false;
    // Five failed open attempts with 500 ms between each consecutive pair gives four waits, 2000
    // ms in all.
    EXPECT_EQ(gone.sleptMs(), 4u * 500);
    EXPECT_NE(out.find("GetControllerInfo: open handle failed!!\n"), std::string::npos);
}

TEST_F(Queries, HardwareMonitor) {
    HwMonitorInfo m;
    ASSERT_EQ(_GetHwMonitorInfo_(0, &m), 1);
    const emu::Chip chip = e->with([](emu::Model& mod) { return mod.state.chip; });
    EXPECT_EQ(m.MonitorValid, 1);
    EXPECT_EQ(m.Temperature, chip.temperature);
    EXPECT_EQ(m.Voltage1,
              scaleVoltage(chip.volts[0].reading, chip.volts[0].scale, chip.voltMultiplier));
    EXPECT_EQ(m.FanSpeed, fanSpeed(chip.fanCount, chip.fanExponent));
    // With the emulator's monitor switched off, the query still succeeds but reports MonitorValid
    // 0 and no fan speed.
    e->with([](emu::Model& mod) { mod.state.chip.monitor = false; });
    ASSERT_EQ(_GetHwMonitorInfo_(0, &m), 1);
    EXPECT_EQ(m.MonitorValid, 0);
    EXPECT_EQ(m.FanSpeed, 0u);
}

TEST_F(Queries, NotificationCodes) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, std::uint8_t>> pending;
        int found;
        std::uint8_t code, errorBits;
        std::array<std::uint8_t, 10> left;  // pending after the acknowledgement
    } cases[] = {
        {"nothing", {}, 0, 0, 0, {}},
        {"button wins and is acknowledged alone",
         {{9, 0x40}, {0, 0x01}},
         1,
         3,
         0,
         {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"port change with SATA error", {{0, 0x02}, {2, 0x01}}, 1, 5, 0x01, {}},
        {"SATA error alone", {{2, 0x04}}, 1, 2, 0x04, {}},
        {"RAID port updated", {{5, 0x01}}, 1, 1, 0, {}},
        {"RAID port changed beats updated", {{5, 0x01}, {4, 0x01}}, 1, 4, 0, {}},
    };
    for (const Case& c : cases) {
        setNotify(c.pending);
        // The 0xEE preset shows whether each field was actually written.
        NotifyEvent ev{0xEE, 0xEE};
        HwMonitorInfo m{};
        EXPECT_EQ(_GetNotificationFlag_(0, &ev, &m), c.found) << c.name;
        EXPECT_EQ(ev.Code, c.code) << c.name;
        EXPECT_EQ(ev.SataErrorBits, c.errorBits) << c.name;
        EXPECT_EQ(m.MonitorValid, 1) << c.name;
        // The bytes still pending after the call show what it acknowledged. In the button case
        // only byte 9 is cleared and byte 0 stays pending.
        EXPECT_EQ(pending(), c.left) << c.name;
    }
}

TEST_F(Queries, FirstPortChangeIsLatched) {
    setNotify({{0, 0x04}});
    NotifyEvent ev;
    HwMonitorInfo m;
    ASSERT_EQ(_GetNotificationFlag_(0, &ev, &m), 1);
    // The first port change is recorded in g_FirstChangeMask, and a later change must not
    // overwrite it.
    EXPECT_EQ(g_FirstChangeLatch, 0u);
    EXPECT_EQ(g_FirstChangeMask, 0x04);
    setNotify({{0, 0x01}});
    ASSERT_EQ(_GetNotificationFlag_(0, &ev, &m), 1);
    EXPECT_EQ(g_FirstChangeMask, 0x04) << "only the first change is kept";
}

TEST_F(Queries, ControllerThatStopsAnsweringIsHandshakenAgain) {
    e->controllerGone();
    NotifyEvent ev{7, 7};
    HwMonitorInfo m;
    std::memset(&m, 0xAB, sizeof m);
    // The call still succeeds, reports no event and leaves the monitor output as it was. A fresh
    // handshake puts the lock sector back at 33, and the next query answers.
    EXPECT_EQ(_GetNotificationFlag_(0, &ev, &m), 1);
    EXPECT_EQ(ev.Code, 0);
    EXPECT_EQ(m.MonitorValid, 0xAB) << "the monitor output stays untouched";
    EXPECT_EQ(CtrlDrive[0].nLockSector, 33u);
    HwMonitorInfo again;
    EXPECT_EQ(_GetHwMonitorInfo_(0, &again), 1) << "the controller answers again";
}

TEST_F(Queries, ControllerThatStaysSilentFails) {
    // A hundred dropped answers outlast every retry of both queries, so both fail.
    e->dropAnswers(100);
    NotifyEvent ev;
    HwMonitorInfo m;
    EXPECT_EQ(_GetNotificationFlag_(0, &ev, &m), 0);
    CtrlInfo info;
    EXPECT_EQ(_GetControllerInfo_(0, &info), 0);
    e->clearFaults();
    // What the user had at the mailbox sector survived the failed attempts.
    emu::wire::Sector s{};
    ASSERT_EQ(e->read("raid0", 33, s), emu::Io::Ok);
    EXPECT_EQ(s, emu::wire::Sector{});
}

TEST_F(Queries, RebuildPercentage) {
    // 250 of 1000 is 25%.
    e->with([](emu::Model& m) {
        auto& a = *m.state.arrays[0];
        a.capacity = 1000;
        a.rebuildProgress = 250;
        a.status = emu::kRebuilding;
    });
    EXPECT_EQ(_GetRaidRebuildingPercentage_(0, 0), 25u);
    // RAID 10: level 1 with four members rebuilds against half the capacity.
    e->with([](emu::Model& m) {
        auto& a = *m.state.arrays[0];
        // With four members the progress is measured against half the capacity, so 250 of 500
        // gives 50%.
        a.members.resize(4, a.members[0]);
    });
    EXPECT_EQ(_GetRaidRebuildingPercentage_(0, 0), 50u);
    // A failed read keeps the last value; an empty port reads 0.
    e->dropAnswers(3);
    EXPECT_EQ(_GetRaidRebuildingPercentage_(0, 0), 50u);
    EXPECT_EQ(_GetRaidRebuildingPercentage_(0, 3), 0u);
}

// A controller whose mailbox sits at LBA 20, below what most queries accept.
TEST(LowLockSector, OnlyRaidPortInfoAcceptsIt) {
    resetTables();
    MemBackend mem;
    MemDisk& disk = mem.disk(0);
    // Answers any request written at LBA 20 with an empty payload, echoing the request's word at
    // offset 4 and bytes 9 and 10.
    disk.onWrite = [](std::uint64_t lba, Sector& s) {
        if (lba != 20) return;
        const Sector plain = unscramble(s);
        s = makeResponse(le::load32(plain.data() + 4), plain[9], plain[10], 0, {});
    };
    // The registration is written by hand, without discovery, so that the controller sits at lock
    // sector 20.
    CtrlDrive[0].nLockSector = 20;
    std::snprintf(CtrlDrive[0].DrivePath, sizeof CtrlDrive[0].DrivePath, "%s",
                  drivePathOf(0).c_str());
    RaidEntry r;
    EXPECT_EQ(_GetRaidPortInfo_(0, 0, &r), 1);
    CtrlInfo info;
    SataEntry s;
    HwMonitorInfo m;
    // The three refused queries must not write, and every open must be matched by a close.
    const int writes = disk.writes;
    EXPECT_EQ(_GetControllerInfo_(0, &info), 0);
    EXPECT_EQ(_GetSataPortInfo_(0, 0, &s), 0);
    EXPECT_EQ(_GetHwMonitorInfo_(0, &m), 0);
    EXPECT_EQ(disk.writes, writes);
    EXPECT_EQ(disk.opens, disk.closes) << "every open drive was closed";
    resetTables();
}

}  // namespace
