// The in-process front end: drive numbers for several enclosures and plain
// disks, drives that vanish with a layout change, and the sleep hook.
#include <gtest/gtest.h>

#include "helpers.h"

using namespace emu;
using namespace volkit;

namespace {

// The plain disk claims number 1 first, so enclosure a fills the free numbers 0, 2 and 3, and
// enclosure b, attached from 4, takes 4 and 5. Number 6 has no drive, so its name is empty and it
// cannot be opened.
TEST(EmuBackend, DriveNumbersAcrossEnclosuresAndPlainDisks) {
    Enclosure a, b;
    scenario::sample(a);         // raid0, sata2, sata3
    scenario::disks(b, {1, 1});  // sata0, sata1
    EmuBackend backend;
    backend.addPlainDisk(1);
    backend.attach(a);
    backend.attach(b, 4);
    const char* expected[] = {"raid0", "plain", "sata2", "sata3", "sata0", "sata1", ""};
    for (int n = 0; n < 7; ++n) EXPECT_EQ(backend.driveName(n), expected[n]) << n;
    EXPECT_FALSE(openDrive(6));
    EXPECT_TRUE(openDrive(1));
}

TEST(EmuBackend, VanishedDriveCannotBeOpenedUntilResolved) {
    Enclosure e;
    scenario::disks(e, {1, 1, 1});
    EmuBackend backend;
    backend.attach(e);
    auto held = openDrive(0);
    ASSERT_TRUE(held);
    // Joining sata0 and sata1 into an array takes both drives away, but numbers keep their old
    // owners until resolve, which then puts raid0 at 0 and moves sata2 from 2 to 1.
    scenario::array(e, kRaid1, {0, 1});
    EXPECT_FALSE(openDrive(0)) << "sata0 joined an array";
    std::uint8_t s[512];
    EXPECT_FALSE(held->read(0, s, 512)) << "an open handle to it fails too";
    EXPECT_TRUE(openDrive(2)) << "sata2 is still there";
    backend.resolve();
    EXPECT_EQ(backend.driveName(0), "raid0");
    EXPECT_EQ(backend.driveName(1), "sata2");
}

TEST(EmuBackend, TransfersMustBeWholeSectorsInRange) {
    Enclosure e;
    scenario::disks(e, {1});
    EmuBackend backend;
    backend.attach(e);
    auto d = openDrive(0);
    std::uint8_t s[1024] = {};
    EXPECT_FALSE(d->read(100, s, 512));
    EXPECT_FALSE(d->write(0, s, 100));
    // Offsets are in bytes: units times sectors per unit times 512, so end is one past the last
    // sector and end - 512 is the last sector.
    const std::uint64_t end = std::uint64_t{scenario::unitsFromTB(1)} * kUnitSectors * 512;
    EXPECT_FALSE(d->read(end, s, 512));
    EXPECT_TRUE(d->read(end - 512, s, 512));
    EXPECT_TRUE(d->write(512, s, 1024));
}

TEST(EmuBackend, SleepHookRunsTheClockAndIsRestored) {
    Enclosure e;
    {
        EmuBackend backend;
        backend.attach(e);
        sleepMs(1500);
        EXPECT_EQ(e.nowMs(), 1500u);
        EXPECT_EQ(backend.sleptMs(), 1500u);
    }
    EXPECT_EQ(&driveBackend(), &platformDriveBackend());
}

}  // namespace
