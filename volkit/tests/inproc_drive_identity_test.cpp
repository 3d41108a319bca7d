// The in-process drives tests put behind drive numbers: each names its
// device apart from every other and says why a transfer failed, as the
// platform's drives do.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <string>

#include "emu_backend.h"
#include "enclosure.h"
#include "mem_drive.h"
#include "scenario.h"

using namespace volkit;
using volkit::test::MemDisk;
using volkit::test::MemDrive;

namespace {

TEST(InProcessDrives, MemDisksEachHaveTheirOwnIdentity) {
    MemDisk a, b;
    // Identity is taken from a fresh MemDrive each time; the same disk gives the same text.
    const std::string idA = MemDrive(a).identity();
    EXPECT_FALSE(idA.empty());
    EXPECT_EQ(MemDrive(a).identity(), idA) << "the same disk opened again";
    EXPECT_NE(MemDrive(b).identity(), idA);
    // A copied MemDisk holds the same bytes but is a different disk. Assigning b to it later does
    // not give it b's identity.
    MemDisk copy = a;
    EXPECT_NE(MemDrive(copy).identity(), idA) << "a copy is another disk";
    copy = b;
    EXPECT_NE(MemDrive(copy).identity(), MemDrive(b).identity()) << "and stays one when assigned";
}

TEST(InProcessDrives, MemDriveFailureReasons) {
    struct Case {
        const char* what;
        // Sets the one fault this case tests, on a fresh disk.
        void (*arm)(MemDisk&);
        bool write;
        std::uint64_t off;
        std::size_t n;
        int error;
    };
    const Case cases[] = {
        {"read error", [](MemDisk& d) { d.failReads = true; }, false, 0, 512, EIO},
        {"write error", [](MemDisk& d) { d.failWrites = true; }, true, 0, 512, EIO},
        {"short read", [](MemDisk& d) { d.shortReads = true; }, false, 0, 512, EIO},
        {"short write", [](MemDisk& d) { d.shortWrites = true; }, true, 0, 512, EIO},
        {"past the end", [](MemDisk& d) { d.sectors = 8; }, false, 8 * 512, 512, EIO},
        {"part of a sector", [](MemDisk&) {}, false, 100, 512, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemDisk disk;
        c.arm(disk);
        MemDrive d(disk);
        std::uint8_t buf[512] = {};
        EXPECT_FALSE(c.write ? d.write(c.off, buf, c.n) : d.read(c.off, buf, c.n));
        EXPECT_EQ(d.lastError(), c.error);
        // A fresh MemDisk assigned in place removes the fault. The next transfer that works resets
        // lastError to 0, so the error belongs to one transfer and does not stick.
        disk = MemDisk{};
        EXPECT_TRUE(d.read(0, buf, 512));
        EXPECT_EQ(d.lastError(), 0) << "a transfer that worked";
    }
}

std::string identityOf(int n) {
    DrivePtr d = openDrive(n);
    // A drive that cannot be opened yields "not opened". Two such drives would give equal text and
    // fail the distinctness check.
    return d ? d->identity() : "not opened";
}

// Drives of two enclosures with equal disks, and plain disks: all apart,
// stable while the backend lives, and apart from another backend's.
TEST(InProcessDrives, EmulatedDrivesEachHaveTheirOwnIdentity) {
    emu::Enclosure a, b;
    emu::scenario::disks(a, {1, 1});
    emu::scenario::disks(b, {1, 1});
    std::vector<std::string> first;
    {
        emu::EmuBackend backend;
        // Enclosure a takes drive numbers 0 and 1, b takes 2 and 3, and plain disks take 4 and 5.
        // That makes six drives, with equal disks in both enclosures.
        backend.attach(a, 0);
        backend.attach(b, 2);
        backend.addPlainDisk(4);
        backend.addPlainDisk(5);
        for (int n = 0; n < 6; ++n) first.push_back(identityOf(n));
        EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 6u)
            << "equal disks in two enclosures are still two devices";
        // Resolving again keeps each drive's identity.
        backend.resolve();
        for (int n = 0; n < 6; ++n) EXPECT_EQ(identityOf(n), first[n]) << n;
    }
    emu::EmuBackend again;
    again.attach(a, 0);
    // A new backend over the same enclosure gives drive 0 a new identity.
    EXPECT_NE(identityOf(0), first[0]) << "another backend instance";
}

// A disk pulled and another put in its port keeps the drive's name but is
// another device.
TEST(InProcessDrives, ADiskReplacedInItsPortIsAnotherDevice) {
    emu::Enclosure e;
    emu::scenario::disks(e, {1, 1});
    emu::EmuBackend backend;
    backend.attach(e, 0);
    const std::string before = identityOf(1);
    ASSERT_EQ(backend.driveName(1), "sata1");
    ASSERT_TRUE(e.unplug(1));
    // The new disk in port 1 keeps the name sata1 but gets a new identity after resolve.
    ASSERT_TRUE(e.plug(1, emu::scenario::disk(7, 1)));
    backend.resolve();
    ASSERT_EQ(backend.driveName(1), "sata1");
    EXPECT_NE(identityOf(1), before);
}

TEST(InProcessDrives, EmulatedDriveFailureReasons) {
    emu::Enclosure e;
    emu::scenario::disks(e, {1, 1, 1});
    emu::EmuBackend backend;
    backend.attach(e, 0);
    backend.addPlainDisk(5, 8);
    std::uint8_t buf[512] = {};

    DrivePtr d = openDrive(0);
    ASSERT_NE(d, nullptr);
    // The armed read error, write error and short transfer each fail one call. The read at offset
    // 0 afterwards succeeds again.
    e.readErrors(1);
    EXPECT_FALSE(d->read(0, buf, 512));
    EXPECT_EQ(d->lastError(), EIO) << "read error";
    e.writeErrors(1);
    EXPECT_FALSE(d->write(0, buf, 512));
    EXPECT_EQ(d->lastError(), EIO) << "write error";
    e.shortTransfers(1);
    EXPECT_FALSE(d->read(0, buf, 512));
    EXPECT_EQ(d->lastError(), EIO) << "short transfer";
    EXPECT_FALSE(d->read(100, buf, 512));
    EXPECT_EQ(d->lastError(), EINVAL) << "part of a sector";
    EXPECT_TRUE(d->read(0, buf, 512));
    EXPECT_EQ(d->lastError(), 0);

    // The disk joins an array: the drive open on it is gone.
    emu::scenario::array(e, emu::kRaid1, {0, 1});
    EXPECT_FALSE(d->read(0, buf, 512));
    EXPECT_EQ(d->lastError(), ENXIO) << "a drive that went away";

    DrivePtr plain = openDrive(5);
    ASSERT_NE(plain, nullptr);
    // The plain disk has 8 sectors: sector 8 fails with EIO, while the last sector, 7, takes a
    // write.
    EXPECT_FALSE(plain->read(8 * 512, buf, 512));
    EXPECT_EQ(plain->lastError(), EIO) << "past the end of a plain disk";
    EXPECT_TRUE(plain->write(7 * 512, buf, 512));
    EXPECT_EQ(plain->lastError(), 0);
}

}  // namespace
