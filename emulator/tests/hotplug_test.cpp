// Disks pulled and inserted: notifications, array health, rebuilds that
// advance with emulator time, spares stepping in; button and SATA errors.
#include <gtest/gtest.h>

#include "helpers.h"

using namespace emu;
using namespace emu::test;

namespace {

// One terabyte in capacity units, used for table entry sizes and rebuild times.
const std::uint32_t kTB1 = scenario::unitsFromTB(1);

struct HotPlug : ::testing::Test {
    Enclosure enc;
    void SetUp() override { scenario::disks(enc, {1, 1, 1, 1, 1}); }

    // Returns a copy, so the checks see the array as it was at the time of the call.
    Array arrayAt(int r) {
        return enc.with([&](Model& m) { return *m.state.arrays[static_cast<std::size_t>(r)]; });
    }
    std::uint8_t notify(int byte) {
        return enc.with(
            [&](Model& m) { return m.state.chip.notify[static_cast<std::size_t>(byte)]; });
    }
    void clearNotify() {
        // Clears all notify bytes so that only events after this call show.
        enc.with([](Model& m) { m.state.chip.notify = {}; });
    }
};

TEST_F(HotPlug, PulledMembersDegradeOrBreakByLevel) {
    struct Case {
        const char* what;
        std::uint8_t level;
        std::vector<int> ports;
        std::vector<int> pulled;
        std::uint8_t status;
    };
    // A four-port kRaid1 stands for RAID 10 with pairs 0-1 and 2-3: losing one disk of each pair
    // degrades it, and losing a whole pair breaks it.
    const Case cases[] = {
        {"RAID 0, one pulled", kRaid0, {0, 1}, {1}, kBroken},
        {"JBOD, one pulled", kJbod, {0, 1, 2}, {2}, kBroken},
        {"RAID 1, one pulled", kRaid1, {0, 1}, {0}, kDegraded},
        {"RAID 1, both pulled", kRaid1, {0, 1}, {0, 1}, kBroken},
        {"CLONE, one pulled", kClone, {0, 1}, {1}, kDegraded},
        {"RAID 10, one of each pair", kRaid1, {0, 1, 2, 3}, {0, 2}, kDegraded},
        {"RAID 10, a whole pair", kRaid1, {0, 1, 2, 3}, {2, 3}, kBroken},
        {"RAID 5, one pulled", kRaid5, {0, 1, 2}, {1}, kDegraded},
        {"RAID 5, two pulled", kRaid5, {0, 1, 2}, {0, 2}, kBroken},
        {"RAID 3, one pulled", kRaid3, {0, 1, 2, 3}, {3}, kDegraded},
    };
    for (const Case& c : cases) {
        // A fresh enclosure per case, so pulls from one case do not carry into the next.
        Enclosure e;
        scenario::disks(e, {1, 1, 1, 1, 1});
        ASSERT_EQ(scenario::array(e, c.level, c.ports), 0) << c.what;
        std::uint8_t expectPorts = 0;
        for (int p : c.pulled) {
            ASSERT_TRUE(e.unplug(p));
            // One bit per pulled port: pulling 0 and 2 expects 0x05.
            expectPorts |= static_cast<std::uint8_t>(1u << p);
        }
        const auto [status, sataChanged, raidChanged, missing] = e.with([](Model& m) {
            const Array& a = *m.state.arrays[0];
            int missing = 0;
            for (const Member& mb : a.members) missing += mb.state == kMemberMissing;
            return std::tuple{a.status, m.state.chip.notify[0], m.state.chip.notify[4], missing};
        });
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(sataChanged, expectPorts) << c.what;
        // Only array 0 exists here, and its change shows as 0x01.
        EXPECT_EQ(raidChanged, 0x01) << c.what;
        EXPECT_EQ(missing, static_cast<int>(c.pulled.size())) << c.what;
    }
}

TEST_F(HotPlug, ReturningMemberRebuildsWithTime) {
    scenario::array(enc, kRaid1, {0, 1});
    const DiskRecipe d1 = scenario::disk(1, 1);
    enc.unplug(1);
    // Cleared after the pull so the checks below see only what the plug raised; 0x02 is port 1.
    clearNotify();
    ASSERT_TRUE(enc.plug(1, d1));
    Array a = arrayAt(0);
    EXPECT_EQ(a.status, kRebuilding);
    EXPECT_EQ(a.rebuildTarget, 1);
    EXPECT_EQ(notify(kNotifySataChanged), 0x02);
    EXPECT_EQ(notify(kNotifyRaidChanged), 0x01);

    enc.setRebuildSpeed(1000);  // units per second
    // At 1000 units a second, 10,000 ms of emulator time gives 10,000 units of progress.
    enc.advance(10'000);
    a = arrayAt(0);
    EXPECT_EQ(a.status, kRebuilding);
    EXPECT_EQ(a.rebuildProgress, 10'000u);
    // kTB1 ms gives kTB1 units, more than what is left, so the rebuild ends and its target and
    // progress reset.
    enc.advance(std::uint64_t{kTB1} * 1000 / 1000);  // the rest and more
    a = arrayAt(0);
    EXPECT_EQ(a.status, kNormal);
    EXPECT_EQ(a.rebuildTarget, kNoMember);
    EXPECT_EQ(a.rebuildProgress, 0u);
    for (const Member& m : a.members) EXPECT_EQ(m.state, kMemberOnline);
}

TEST_F(HotPlug, MemberReturningInAnotherPortIsFoundByItsMetadata) {
    scenario::array(enc, kRaid5, {0, 1, 2});
    const DiskRecipe d2 = scenario::disk(2, 1);
    enc.unplug(2);
    // Port 4 is emptied so the disk of member 2 can go there; its metadata, not its port, puts it
    // back as member 2.
    enc.unplug(4);  // make room
    ASSERT_TRUE(enc.plug(4, d2));
    const Array a = arrayAt(0);
    EXPECT_EQ(a.status, kRebuilding);
    EXPECT_EQ(a.members[2].port, 4);
    EXPECT_EQ(a.members[2].state, kMemberRebuilding);
}

TEST_F(HotPlug, NonRedundantArrayComesBackWholeWithoutRebuild) {
    scenario::array(enc, kRaid0, {0, 1});
    const DiskRecipe d0 = scenario::disk(0, 1);
    enc.unplug(0);
    EXPECT_EQ(arrayAt(0).status, kBroken);
    enc.plug(0, d0);
    EXPECT_EQ(arrayAt(0).status, kNormal);
}

TEST_F(HotPlug, SpareStepsInForAPulledMember) {
    // Port 2 is the spare: on the pull it takes member 0's place and becomes the rebuild target,
    // and its disk record is rewritten as a member.
    scenario::array(enc, kRaid1, {0, 1}, {2});
    enc.unplug(0);
    const Array a = arrayAt(0);
    EXPECT_EQ(a.status, kRebuilding);
    EXPECT_EQ(a.rebuildTarget, 0);
    EXPECT_EQ(a.members[0].port, 2);
    const auto rec = enc.with([](Model& m) { return m.diskRecord(2); });
    EXPECT_EQ(rec[65], kPageMember);
    EXPECT_EQ(rec[67], 0);
    // The pulled disk, back later, finds its place taken and comes back free.
    enc.plug(0, scenario::disk(0, 1));
    // Port state 1 here, as for the pulled member of a deleted array.
    EXPECT_EQ(enc.with([](Model& m) { return m.portState(0); }), 1);
}

TEST_F(HotPlug, SpareAddedToADegradedArrayStartsARebuild) {
    scenario::array(enc, kRaid1, {0, 1});
    enc.unplug(1);
    EXPECT_EQ(arrayAt(0).status, kDegraded);
    Table t;
    // An entry for port 3, applied straight to the model without the mailbox, fills the missing
    // member 1.
    t.disk(0x92, 0, 15, 3, kTB1);
    ASSERT_TRUE(enc.with([&](Model& m) { return m.applyConfig(t.bytes, 0); }));
    EXPECT_EQ(arrayAt(0).status, kRebuilding);
    EXPECT_EQ(arrayAt(0).members[1].port, 3);
}

TEST_F(HotPlug, BlankDiskInTheEmptyPortOfAMissingMemberIsTakenIn) {
    scenario::array(enc, kRaid1, {0, 1});
    enc.unplug(1);
    // A blank disk 5 units larger than a terabyte is taken in and rebuilt.
    ASSERT_TRUE(enc.plug(1, DiskRecipe{"Calder CX3000 SATA", "NEWDISK0001", kTB1 + 5}));
    EXPECT_EQ(arrayAt(0).status, kRebuilding);
    // Too small a disk stays free.
    Enclosure e;
    scenario::disks(e, {1, 1});
    scenario::array(e, kRaid1, {0, 1});
    e.unplug(1);
    // At 100 units the disk is too small to replace a member, so the array stays degraded.
    e.plug(1, DiskRecipe{"Tiny", "TINY0001", 100});
    EXPECT_EQ(e.with([](Model& m) { return m.state.arrays[0]->status; }), kDegraded);
}

TEST_F(HotPlug, FreeDisksComeAndGoAsDrives) {
    EXPECT_EQ(enc.drives().size(), 5u);
    const DiskRecipe d3 = scenario::disk(3, 1);
    ASSERT_TRUE(enc.unplug(3));
    // A second unplug of the same empty port fails; 0x08 is port 3.
    EXPECT_FALSE(enc.unplug(3));
    EXPECT_EQ(enc.drives().size(), 4u);
    EXPECT_EQ(notify(kNotifySataChanged), 0x08);
    EXPECT_FALSE(enc.plug(2, d3)) << "port taken";
    // The same disk cannot be in two ports at once.
    EXPECT_FALSE(enc.plug(4, scenario::disk(0, 1))) << "that disk is already in port 0";
    ASSERT_TRUE(enc.plug(3, d3));
    EXPECT_EQ(enc.drives().size(), 5u);
}

TEST_F(HotPlug, DeletedArrayLeavesItsPulledMemberFree) {
    scenario::array(enc, kRaid1, {0, 1});
    enc.unplug(1);
    Table t;
    // Entries for both members of group 0, applied straight to the model, delete the array before
    // the pulled disk comes back.
    t.disk(0xD8, 0, 0, 0, kTB1).disk(0xD8, 0, 1, 1, kTB1);
    ASSERT_TRUE(enc.with([&](Model& m) { return m.applyConfig(t.bytes, 0); }));
    enc.plug(1, scenario::disk(1, 1));
    EXPECT_EQ(enc.with([](Model& m) { return m.portState(1); }), 1);
}

TEST_F(HotPlug, ButtonAndSataErrors) {
    enc.pressButton();
    // 0x25 has bits 0, 2 and 5; bit 5 has no port, which leaves 0x05.
    enc.raiseSataError(0x25);
    EXPECT_EQ(notify(kNotifyButton), kButtonBit);
    EXPECT_EQ(notify(kNotifySataError), 0x05);  // only ports 0-4 exist
}

TEST_F(HotPlug, LibrarySleepDrivesTheRebuild) {
    scenario::array(enc, kRaid1, {0, 1});
    enc.unplug(1);
    enc.plug(1, scenario::disk(1, 1));
    EmuBackend backend;
    // Attaching installs the sleep hook, so 2000 ms at 100 units a second gives 200.
    backend.attach(enc);
    enc.setRebuildSpeed(100);
    volkit::sleepMs(2000);
    EXPECT_EQ(arrayAt(0).rebuildProgress, 200u);
}

}  // namespace
