// Disks present, arrays present and disks with free space, from a record.
#include <gtest/gtest.h>

#include <cstring>

#include "wire/le.h"
#include "volkit.h"

namespace {

// Zeroed so every port and RAID port starts empty and only what a test sets is present.
CtrlInfo emptyInfo() {
    CtrlInfo c;
    std::memset(&c, 0, sizeof c);
    return c;
}

// Disk on `port` holding member `member` of array `raid` on page 0.
void member(CtrlInfo& c, int port, int raid, int member, std::uint32_t diskSize,
            std::uint32_t segSize) {
    // Links disk and array both ways: the disk's page 0 names raid and member, and the array's
    // member slot names the port. MemberCount grows just enough to cover member.
    SataEntry& s = c.Sata[port];
    s.PortState = 2;
    s.DiskSize = diskSize;
    s.Page0Kind = 1;
    s.Page0RaidIndex = static_cast<std::uint8_t>(raid);
    s.Page0MemberIndex = static_cast<std::uint8_t>(member);
    RaidEntry& r = c.Raid[raid];
    r.RaidState = 1;
    if (r.MemberCount < member + 1) r.MemberCount = static_cast<std::uint8_t>(member + 1);
    r.Member[member].SataPort = static_cast<std::uint8_t>(port);
    r.Member[member].SataPage = 0;
    r.Member[member].SegSize = segSize;
}

// _GetAvailableDisks_ lists ports in states 1, 2 and 4, not 0 or 3, in port order. A null output
// still returns the count, and null info returns 0.
TEST(Selections, DisksAndArraysPresent) {
    CtrlInfo c = emptyInfo();
    const std::uint8_t states[5] = {1, 0, 2, 3, 4};
    for (int p = 0; p < 5; ++p) c.Sata[p].PortState = states[p];
    std::uint8_t ports[5] = {};
    EXPECT_EQ(_GetAvailableDisks_(&c, ports), 3);
    EXPECT_EQ(ports[0], 0);
    EXPECT_EQ(ports[1], 2);
    EXPECT_EQ(ports[2], 4);
    EXPECT_EQ(_GetAvailableDisks_(&c, nullptr), 3);

    // _GetAvailableRaids_ lists RAID ports in state 1, skipping 0x81 and 0.
    c.Raid[1].RaidState = 1;
    c.Raid[3].RaidState = 0x81;
    c.Raid[4].RaidState = 1;
    EXPECT_EQ(_GetAvailableRaids_(&c, ports), 2);
    EXPECT_EQ(ports[0], 1);
    EXPECT_EQ(ports[1], 4);
    EXPECT_EQ(_GetAvailableDisks_(nullptr, ports), 0);
}

// Each free-disk record puts the port at byte 0, a page value at 5 and the free size as a
// little-endian dword at 10. A free disk needs more than 32, so 33 qualifies. A member disk
// qualifies only with flag 0x80, offering disk minus segment (1000 - 100 = 900).
TEST(Selections, FreeDisks) {
    struct Case {
        const char* name;
        std::uint32_t diskSize, segSize;
        bool asMember;
        std::uint8_t flags;
        int expectCount;
        std::uint8_t pages;
        std::uint32_t free;
    } cases[] = {
        {"free disk of 32 is not offered", 32, 0, false, 0, 0, 0, 0},
        {"free disk of 33 is", 33, 0, false, 0, 1, 0, 33},
        {"page 0 in use: only with 0x80", 1000, 100, true, 0x80, 1, 1, 900},
        {"page 0 in use: not without", 1000, 100, true, 0x00, 0, 0, 0},
        {"segment larger than the disk gives no space", 100, 1000, true, 0x80, 0, 0, 0},
    };
    for (const Case& k : cases) {
        CtrlInfo c = emptyInfo();
        if (k.asMember) {
            member(c, 2, 0, 0, k.diskSize, k.segSize);
        } else {
            c.Sata[2].PortState = 1;
            c.Sata[2].DiskSize = k.diskSize;
        }
        // Only port 2 is set up, so at most one record is expected.
        std::uint8_t out[30] = {};
        EXPECT_EQ(_GetAvailableFreeDisks_(&c, k.flags, out), k.expectCount) << k.name;
        if (k.expectCount) {
            EXPECT_EQ(out[0], 2) << k.name;
            EXPECT_EQ(out[5], k.pages) << k.name;
            EXPECT_EQ(volkit::le::load32(out + 10), k.free) << k.name;
        }
    }
}

// Of five ports only port 3 is offered, with all 500 counted as free. Port 0 holds a page 0 spare
// (kind 3), port 1 has page 1 kind 4, and port 4's indexes are out of range. Port 2 is empty.
TEST(Selections, SparesAndFreedArrays) {
    CtrlInfo c = emptyInfo();
    member(c, 0, 0, 0, 1000, 100);
    c.Sata[0].Page0Kind = 3;  // a spare is never offered
    member(c, 1, 1, 0, 1000, 100);
    c.Sata[1].Page1Kind = 4;
    // A disk whose array is being released counts whole.
    c.Sata[3].PortState = 2;
    c.Sata[3].DiskSize = 500;
    c.Sata[3].Page0RaidIndex = 2;
    c.Raid[2].RaidState = 0x81;
    // Indexes out of range: nothing in use, and no freed array either.
    c.Sata[4].PortState = 2;
    c.Sata[4].DiskSize = 500;
    c.Sata[4].Page0Kind = 1;
    c.Sata[4].Page0RaidIndex = 9;
    c.Sata[4].Page0MemberIndex = 7;
    std::uint8_t out[30] = {};
    ASSERT_EQ(_GetAvailableFreeDisks_(&c, 0x80, out), 1);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(volkit::le::load32(out + 10), 500u);
}

}  // namespace
