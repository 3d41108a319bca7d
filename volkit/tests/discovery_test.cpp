// Finding controllers: chip ids, indexes, drive paths, serial numbers and
// the baseline kept for change detection.
#include <cstring>
#include <string>

#include "emu_fixture.h"
#include "transport/trace.h"

using namespace volkit;
using namespace volkit::test;

namespace {

using Discovery = EmuTest;

// Scans n bytes from p and returns false at the first non-zero byte; with n of zero the loop never
// runs and the result is true.
bool allZero(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// An enclosure that presents exactly one drive: a RAID 1 of two disks.
emu::Enclosure& mirrorOnly(Discovery& t, emu::Enclosure& e) {
    // Builds a RAID 1 array over ports 0 and 1, so the enclosure shows a single mirrored drive
    // instead of two plain disks.
    emu::scenario::array(e, emu::kRaid1, {0, 1});
    (void)t;
    return e;
}

// Four plain disks and no enclosure. The table is first filled with 0x5A so the all-zero check can
// only pass if discovery cleared every record itself.
TEST_F(Discovery, NoEnclosure) {
    for (int n = 0; n < 4; ++n) backend.addPlainDisk(n);
    std::memset(table, 0x5A, sizeof table);
    EXPECT_EQ(discover(), 0);
    EXPECT_TRUE(allZero(table, sizeof table));
    // FirstInit still reaches 1 although nothing was found.
    EXPECT_EQ(FirstInit, 1u);
}

// Drives 0 to 2 are plain and the enclosure sits at drive 3. It shows only its mirror as "raid0",
// so no drive 4 exists.
TEST_F(Discovery, OneControllerBehindDrive3) {
    for (int n = 0; n < 3; ++n) backend.addPlainDisk(n);
    emu::Enclosure& e = mirrorOnly(*this, enclosure({2, 2}));
    backend.attach(e, 3);
    ASSERT_EQ(backend.driveName(3), "raid0");
    ASSERT_EQ(backend.driveName(4), "");

    // The controller is found through drive 3. Its record gets chip id 10, and the controller is
    // left holding that id too. The mailbox lock sector is 33.
    EXPECT_EQ(discover(), 1);
    EXPECT_EQ(table[0].ChipId, 10);
    EXPECT_EQ(table[0].SlotMark, 0xFF);
    EXPECT_STREQ(table[0].DrivePath, "\\\\.\\PhysicalDrive3");
    EXPECT_EQ(e.with([](emu::Model& m) { return m.state.chip.chipId; }), 10);
    EXPECT_EQ(CtrlDrive[0].nLockSector, 33u);
    EXPECT_STREQ(CtrlDrive[0].DrivePath, "\\\\.\\PhysicalDrive3");
    // The seven records after the first, table[1] to table[7], stay zero.
    EXPECT_TRUE(allZero(&table[1], sizeof(CtrlInfo) * 7));

    // The record carries what the controller reports.
    EXPECT_EQ(table[0].SerialNumber, e.with([](emu::Model& m) { return m.state.chip.serial; }));
    // Port 0 is an array member (state 2), port 2 has no disk (state 0), and array 0 is a present
    // RAID 1 of two members with status 3.
    EXPECT_EQ(table[0].Sata[0].PortState, 2);
    EXPECT_EQ(table[0].Sata[2].PortState, 0);
    EXPECT_EQ(table[0].Raid[0].RaidState, 1);
    EXPECT_EQ(table[0].Raid[0].RaidLevel, 1);
    EXPECT_EQ(table[0].Raid[0].MemberCount, 2);
    EXPECT_EQ(table[0].Raid[0].RaidStatus, 3);
    const std::string model = e.with([](emu::Model& m) { return m.state.ports[1]->model; });
    // rfind(model, 0) == 0 checks that the stored name starts with the disk's model, since padding
    // may follow it.
    EXPECT_EQ(std::string(table[0].Sata[1].ModelName).rfind(model, 0), 0u);
    // The baseline of the first pass is the fresh record.
    EXPECT_EQ(std::memcmp(&g_BaselineInfo[0], &table[0], sizeof(CtrlInfo)), 0);
}

// Both controllers report serial 7. The second is registered under 8, so lookups by serial can
// tell them apart, but its record keeps 7.
TEST_F(Discovery, TwoControllersWithTheSameSerial) {
    emu::Enclosure& a = mirrorOnly(*this, enclosure({1, 1}));
    emu::Enclosure& b = mirrorOnly(*this, enclosure({1, 1}));
    for (emu::Enclosure* e : {&a, &b}) e->with([](emu::Model& m) { m.state.chip.serial = 7; });
    backend.attach(a, 0);
    backend.attach(b, 1);
    EXPECT_EQ(discover(), 2);
    EXPECT_EQ(CtrlSerial[0], 7u);
    EXPECT_EQ(CtrlSerial[1], 8u);
    EXPECT_EQ(table[0].SerialNumber, 7u) << "the record keeps the controller's own number";

    std::uint8_t index = 0xEE;
    // The uint8_t cast turns 0x107 into 0x07, which is 7, so it still finds index 0.
    EXPECT_EQ(_ControllerSerialNum2Id_(static_cast<std::uint8_t>(0x107), &index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(_ControllerSerialNum2Id_(8, &index), 0);
    EXPECT_EQ(index, 1);
    // Serial 9 belongs to no controller. The call returns 1 and leaves the index at its 0xEE
    // canary.
    index = 0xEE;
    EXPECT_EQ(_ControllerSerialNum2Id_(9, &index), 1);
    EXPECT_EQ(index, 0xEE);

    // Prints one line per registered serial, each ending with an arrow.
    testing::internal::CaptureStdout();
    _ShowControllerIndex_();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n csn(Controller SerialNumber)=7 <--\n\n csn(Controller SerialNumber)=8 <--\n");
}

// Serials 100 and 200 mark which enclosure ends up in which record.
TEST_F(Discovery, EveryCallReregistersInDriveOrder) {
    emu::Enclosure& a = mirrorOnly(*this, enclosure({1, 1}));
    emu::Enclosure& b = mirrorOnly(*this, enclosure({1, 1}));
    a.with([](emu::Model& m) { m.state.chip.serial = 100; });
    b.with([](emu::Model& m) { m.state.chip.serial = 200; });
    backend.attach(a, 0);
    backend.attach(b, 1);
    ASSERT_EQ(discover(), 2);
    EXPECT_EQ(table[0].SerialNumber, 100u);
    EXPECT_EQ(table[1].SerialNumber, 200u);

    // The enclosures change places: pass 1 resets both, pass 2 goes by drive order.
    emu::EmuBackend swapped;
    swapped.attach(b, 0);
    swapped.attach(a, 1);
    // After the swap, the record order follows the drive order rather than the order of the
    // earlier registration. FirstInit counts up to 2.
    ASSERT_EQ(discover(), 2);
    EXPECT_EQ(table[0].SerialNumber, 200u);
    EXPECT_EQ(table[1].SerialNumber, 100u);
    EXPECT_EQ(FirstInit, 2u);
}

// A third free disk on port 2 gives a baseline with PortState 1 there.
TEST_F(Discovery, PendingPortChangesKeepTheBaseline) {
    emu::Enclosure& e = enclosure({1, 1, 1});
    emu::scenario::array(e, emu::kRaid1, {0, 1});
    backend.attach(e, 0);
    ASSERT_EQ(discover(), 1);
    const CtrlInfo first = g_BaselineInfo[0];
    ASSERT_EQ(first.Sata[2].PortState, 1);

    // Unplugging leaves a pending notification on the controller, so the next pass reports the
    // change but does not move the baseline.
    ASSERT_TRUE(e.unplug(2));
    ASSERT_EQ(discover(), 1);
    EXPECT_EQ(table[0].Sata[2].PortState, 0) << "the caller sees the new state";
    EXPECT_EQ(g_BaselineInfo[0].Sata[2].PortState, 1) << "the baseline keeps the old one";

    // Once the change is acknowledged the baseline follows again.
    e.with([](emu::Model& m) { m.state.chip.notify = {}; });
    ASSERT_EQ(discover(), 1);
    EXPECT_EQ(g_BaselineInfo[0].Sata[2].PortState, 0);
}

// The button press leaves a notification pending. After the first pass, every notify byte must be
// zero.
TEST_F(Discovery, FirstPassClearsPendingNotifications) {
    emu::Enclosure& e = mirrorOnly(*this, enclosure({1, 1}));
    e.pressButton();
    backend.attach(e, 0);
    ASSERT_EQ(discover(), 1);
    const auto notify = e.with([](emu::Model& m) { return m.state.chip.notify; });
    EXPECT_TRUE(allZero(notify.data(), notify.size()));
}

TEST_F(Discovery, SavedSectorsAreWrittenBack) {
    backend.addPlainDisk(0);
    emu::Enclosure& e = mirrorOnly(*this, enclosure({1, 1}));
    backend.attach(e, 1);
    // What the user keeps at the sector that becomes the mailbox.
    emu::wire::Sector mine{};
    // Sector 33 is filled with 0xC3 so that a mailbox left unrestored would show in the
    // comparison.
    mine.fill(0xC3);
    ASSERT_EQ(e.write("raid0", 33, mine), emu::Io::Ok);
    ASSERT_EQ(discover(), 1);
    emu::wire::Sector back{};
    ASSERT_EQ(e.read("raid0", 33, back), emu::Io::Ok);
    EXPECT_EQ(back, mine);
}

TEST_F(Discovery, AnIdOutsideTheSlotsGetsNoIndex) {
    emu::Enclosure& e = mirrorOnly(*this, enclosure({1, 1}));
    backend.attach(e, 0);
    ASSERT_EQ(discover(), 1);
    // After a configuration pass 1 is skipped, so the controller reports the
    // id it has: one no slot holds must not index past the tables.
    g_ConfigRaid = 1;
    // Chip id 40 is held by no slot. The pass finds no controller and leaves record 0 zeroed.
    e.with([](emu::Model& m) { m.state.chip.chipId = 40; });
    EXPECT_EQ(discover(), 0);
    EXPECT_EQ(table[0].ChipId, 0);
}

TEST_F(Discovery, TracesThePass) {
    emu::Enclosure& e = mirrorOnly(*this, enclosure({1, 1}));
    backend.attach(e, 0);
    // Tracing is switched off again after capture so later tests print nothing.
    g_TraceOn = true;
    testing::internal::CaptureStdout();
    discover();
    const std::string out = testing::internal::GetCapturedStdout();
    g_TraceOn = false;
    // Each line is searched for separately, so only their presence is checked, not their order.
    for (const char* line :
         {"InitAllController enter\n", "g_stChipIdSlot[7].ChipID = 17\n",
          "\nOpen handle success-pass1 (\\\\.\\PhysicalDrive0)\n", "Handshake success!\n",
          "HERE#0: Set chip id to 1 success!\n", "All scan (FirstInit=0) (DoScan=0)\n",
          "Handshake success-2!\n", "HERE#1: tGetChipInfo.ChipID = 1\n",
          "HERE#3: g_stChipIdSlot[0].ChipID = 10\n", "HERE#5: Set chip id to 10 success!\n",
          "HERE#6-1: controller_id = 0\n", "ctrl_count = 1\n",
          "HERE#7: g_stChipIdSlot[0].Used = 1\n", "HERE#10: g_CtrlInfo[0].ChipId = 10\n",
          "InitAllController exit (controller=1)\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
}

}  // namespace
