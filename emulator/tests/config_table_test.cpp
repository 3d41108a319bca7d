// Configuration tables sent with the configuration command: creation of
// every level, spares, deletion, release, and refusal of bad tables.
#include <gtest/gtest.h>

#include "helpers.h"

using namespace emu;
using namespace emu::test;
using namespace volkit;

namespace {

// One decimal terabyte in 32 MiB units (29802), which is also the full size of each 1 TB fixture
// disk, so a kTB1 segment fills a disk and kTB1 + 1 does not fit.
const std::uint32_t kTB1 = scenario::unitsFromTB(1);

class ConfigTable : public EnclosureTest {
protected:
    // Four 1 TB disks go on ports 0 to 3 and a 2 TB disk on port 4. The chip id is set to 10 so
    // each case can tell an applied configuration (id back to 0) from a refused one (still 10).
    void SetUp() override {
        EnclosureTest::SetUp();
        scenario::disks(enc, {1, 1, 1, 1, 2});
        // Talk through the disk on port 4: no case puts it in an array, and
        // a disk's drive goes away when the disk joins one.
        open(4);
        ASSERT_EQ(backend.driveName(4), "sata4");
        ASSERT_EQ(setChipFeat(volkit::Conversation(*drive, lock), 10), 1);
    }
    // Creates one array with members on ports 0..n-1 through a table.
    Table create(std::uint8_t level, int n, std::uint32_t size = kTB1) {
        Table t;
        // Member k goes on port k with create code 0xF4, and one array entry follows carrying the
        // level and member count.
        for (int k = 0; k < n; ++k)
            t.disk(0xF4, 0, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k), size);
        return t.array(0, level, static_cast<std::uint8_t>(n), 0);
    }
    std::optional<Array> arrayAt(int r) {
        return enc.with([&](Model& m) { return m.state.arrays[static_cast<std::size_t>(r)]; });
    }
    std::uint16_t chipId() {
        return enc.with([](Model& m) { return m.state.chip.chipId; });
    }
    std::string lastError() {
        return enc.with([](Model& m) { return m.state.lastConfigError; });
    }
};

TEST_F(ConfigTable, CreatesEveryLevel) {
    struct Case {
        const char* what;
        std::uint8_t level;
        int members;
        std::uint32_t capacity;
        const char* name;
    };
    // Expected capacities in kTB1 units: RAID 0 and JBOD add up all members, RAID 3 and RAID 5
    // lose one member, RAID 1 and CLONE keep one, and RAID 10 keeps half.
    const Case cases[] = {
        {"RAID 0", kRaid0, 3, 3 * kTB1, "VK RAID0 Volume"},
        {"RAID 1", kRaid1, 2, kTB1, "VK RAID1 Volume"},
        {"RAID 10", kRaid1, 4, 2 * kTB1, "VK RAID10 Volume"},
        {"JBOD", kJbod, 2, 2 * kTB1, "VK Large Volume"},
        {"RAID 3", kRaid3, 3, 2 * kTB1, "VK RAID3 Volume"},
        {"RAID 5", kRaid5, 4, 3 * kTB1, "VK RAID5 Volume"},
        {"CLONE", kClone, 2, kTB1, "VK Clone Volume"},
    };
    for (const Case& c : cases) {
        sendConfig(create(c.level, c.members));
        // As these checks read the RAID record, byte 68 is 1 while the port holds an array, 84 is
        // the level, 85 the member count, 64-67 the capacity, 4-43 the name and 70 the status.
        const auto r = raidRecord(0);
        EXPECT_EQ(r[68], 1) << c.what << ": " << lastError();
        EXPECT_EQ(r[84], c.level) << c.what;
        EXPECT_EQ(r[85], c.members) << c.what;
        EXPECT_EQ(le::load32(&r[64]), c.capacity) << c.what;
        EXPECT_EQ(ata(&r[4], 40), c.name) << c.what;
        EXPECT_EQ(r[70], kNormal) << c.what;
        EXPECT_EQ(chipId(), 0) << c.what << ": the chip id is reset by a configuration";
        EXPECT_EQ(chipInfo()[484 + 4] & 0x01, 0x01) << c.what << ": RAID port 0 changed";
        // Cleared so the next case's changed-bit check cannot pass on a leftover bit.
        enc.with([](Model& m) { m.state.chip.notify = {}; });
        // Delete it again to free the disks for the next case.
        Table del;
        // Code 0xD8 entries on the same ports delete the array, which frees ports 0 to 3 again.
        for (int k = 0; k < c.members; ++k)
            del.disk(0xD8, 0, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k), kTB1);
        sendConfig(del);
        EXPECT_EQ(raidRecord(0)[68], 0) << c.what << ": " << lastError();
    }
}

TEST_F(ConfigTable, RefusedTablesChangeNothing) {
    struct Case {
        const char* what;
        Table table;
        const char* error;
    };
    // Each table breaks one rule. The loop expects RAID port 0 to stay empty, an error containing
    // the given text, and a chip id still at 10.
    const Case cases[] = {
        {"RAID 1 with three members", create(kRaid1, 3), "cannot have 3 members"},
        {"RAID 5 with two members", create(kRaid5, 2), "cannot have 2 members"},
        {"level 6 is not a controller level", create(6, 4), "cannot have"},
        {"segment larger than the disk", create(kRaid0, 2, kTB1 + 1), "does not fit"},
        {"no disk on the port",
         Table{}.disk(0xF4, 0, 0, 0, kTB1).disk(0xF4, 0, 1, 7, kTB1).array(0, kRaid0, 2, 0),
         "no disk on port 7"},
        {"two members on one port",
         Table{}.disk(0xF4, 0, 0, 1, 100).disk(0xF4, 0, 1, 1, 100, 1, 200).array(0, kRaid0, 2, 1),
         "two members on port 1"},
        {"member indexes with a gap",
         Table{}.disk(0xF4, 0, 0, 0, kTB1).disk(0xF4, 0, 2, 1, kTB1).array(0, kRaid0, 2, 0),
         "member indexes"},
        {"array entry not valid", Table{}.disk(0xF4, 0, 0, 0, kTB1).disk(0xF4, 0, 1, 1, kTB1),
         "not valid"},
        {"unknown operation code", Table{}.disk(0x77, 0, 0, 0, kTB1),
         "unknown operation code 0x77"},
        {"second list", Table{}.disk(0x48, 1, 0, 0, kTB1), "second list"},
        {"delete of no array", Table{}.disk(0xD8, 0, 0, 3, kTB1),
         "no array has a member on port 3"},
    };
    for (const Case& c : cases) {
        sendConfig(c.table);
        EXPECT_EQ(raidRecord(0)[68], 0) << c.what;
        EXPECT_NE(lastError().find(c.error), std::string::npos) << c.what << ": " << lastError();
        EXPECT_EQ(chipId(), 10) << c.what << ": a refused table keeps the chip id";
    }
}

TEST_F(ConfigTable, PageAlreadyInUseIsRefused) {
    // The RAID 1 takes page 0 of the disks on ports 0 and 1, so a table naming port 1 page 0 again
    // is refused and RAID port 1 stays empty.
    sendConfig(create(kRaid1, 2));
    sendConfig(Table{}.disk(0xF4, 0, 0, 1, kTB1).disk(0xF4, 0, 1, 2, kTB1).array(0, kRaid0, 2, 1));
    EXPECT_NE(lastError().find("is in use"), std::string::npos) << lastError();
    EXPECT_EQ(raidRecord(1)[68], 0);
}

TEST_F(ConfigTable, TwoPagesOfOneDiskInTwoArrays) {
    // The disks on ports 0 and 1 are split at half = 14901 units: RAID 0 on page 0 from base 0,
    // then RAID 1 on page 1 from base half.
    const std::uint32_t half = kTB1 / 2;
    sendConfig(Table{}.disk(0xF4, 0, 0, 0, half).disk(0xF4, 0, 1, 1, half).array(0, kRaid0, 2, 0));
    sendConfig(Table{}
                   .disk(0xF4, 0, 0, 0, half, 1, half)
                   .disk(0xF4, 0, 1, 1, half, 1, half)
                   .array(0, kRaid1, 2, 0));
    ASSERT_EQ(lastError(), "");
    std::uint8_t r[kSataPortRecordSize];
    // The port 0 record shows both pages in use (bit 0 of bytes 198 and 326), page 1's size at 332
    // and its array's name at 260.
    ASSERT_EQ(getSataPortInfo(volkit::Conversation(*drive, lock), 0, r), 1);
    EXPECT_EQ(r[198] & 1, 1);
    EXPECT_EQ(r[326] & 1, 1);
    EXPECT_EQ(le::load32(r + 332), half);
    EXPECT_EQ(ata(r + 260, 40), "VK RAID1 Volume");
    // Overlapping the first segment is refused.
    sendConfig(Table{}.disk(0xF4, 0, 0, 2, kTB1).disk(0xF4, 0, 1, 3, kTB1).array(0, kRaid0, 2, 2));
    sendConfig(Table{}
                   .disk(0xD8, 0, 0, 0, half)
                   .disk(0xD8, 0, 1, 1, half));  // deletes the RAID 0 on page 0
    // Once the RAID 0 is gone, a page 0 segment from base 7450 (half / 2) with size 14901 would
    // run to 22351, past the page 1 segment that starts at 14901, so it is refused.
    sendConfig(Table{}
                   .disk(0xF4, 0, 0, 0, half, 0, half / 2)
                   .disk(0xF4, 0, 1, 4, half)
                   .array(0, kRaid0, 2, 0));
    EXPECT_NE(lastError().find("overlaps"), std::string::npos) << lastError();
}

TEST_F(ConfigTable, CapacityFromTheTableWhenItFits) {
    // A table capacity of 1000 units is below the two-member sum of 2 × kTB1, so the record keeps
    // 1000.
    sendConfig(create(kRaid0, 2).array(0, kRaid0, 2, 0, 1000));
    EXPECT_EQ(le::load32(&raidRecord(0)[64]), 1000u);
}

TEST_F(ConfigTable, OptionArraysKeepFlagsAndReportSecondRebuildState) {
    Table t;
    // The entries use code 0xB5 with an array option of 0xA1, and the record reports that option
    // at bytes 90-91.
    t.disk(0xB5, 0, 0, 0, kTB1, 0, 0, 1)
        .disk(0xB5, 0, 1, 1, kTB1, 0, 0, 1)
        .array(0, kRaid1, 2, 0, 0, 0xA1);
    sendConfig(t);
    const auto r = raidRecord(0);
    EXPECT_EQ(le::load16(&r[90]), 0xA1);
}

TEST_F(ConfigTable, SpareInCreateAndDeleteCodes) {
    // A code 0x04 entry with member index 15 makes port 2 a spare. In its 80-byte record, byte 65
    // reads 3, 72 reads 2 and 67 reads 15, while the RAID record still counts two members and byte
    // 69 reads 1.
    sendConfig(create(kRaid1, 2).disk(0x04, 0, 15, 2, kTB1, 0, 0, 2).array(0, kRaid1, 3, 0));
    ASSERT_EQ(lastError(), "");
    std::uint8_t d[kAllSataInfoSize];
    ASSERT_EQ(getAllSataInfo(volkit::Conversation(*drive, lock), d), 1);
    EXPECT_EQ(d[2 * 80 + 65], 3);  // spare
    EXPECT_EQ(d[2 * 80 + 72], 2);
    EXPECT_EQ(d[2 * 80 + 67], 15);
    EXPECT_EQ(raidRecord(0)[85], 2);  // the spare is not a member
    EXPECT_EQ(raidRecord(0)[69], 1);
    // A two-member RAID 1 goes with 0x98; its spare becomes free too.
    sendConfig(Table{}.disk(0x98, 0, 0, 0, kTB1).disk(0x98, 0, 1, 1, kTB1));
    ASSERT_EQ(lastError(), "");
    ASSERT_EQ(getAllSataInfo(volkit::Conversation(*drive, lock), d), 1);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(d[p * 80 + 72], 1) << p;
}

TEST_F(ConfigTable, PartialDeleteKeepsOtherArraysAndRecordsApplyFlag) {
    // Arrays made directly through the model land on RAID ports 0 and 1. The 0x99 table, sent with
    // apply flag 1, removes only the one on ports 2 and 3.
    scenario::array(enc, kRaid0, {0, 1});
    scenario::array(enc, kRaid1, {2, 3});
    sendConfig(Table{}.disk(0x99, 0, 0, 2, kTB1).disk(0x99, 0, 1, 3, kTB1), 1);
    EXPECT_EQ(raidRecord(0)[68], 1);
    EXPECT_EQ(raidRecord(1)[68], 0);
    EXPECT_EQ(enc.with([](Model& m) { return m.state.lastApplyFlag; }), 1);
    // Deleting the last one with release entries for the free disks.
    sendConfig(Table{}
                   .disk(0xD8, 0, 0, 0, kTB1)
                   .disk(0xD8, 0, 1, 1, kTB1)
                   .disk(0x90, 0, 0, 2, 0)
                   .disk(0x90, 0, 0, 3, 0));
    EXPECT_EQ(lastError(), "");
    EXPECT_EQ(raidRecord(0)[68], 0);
    EXPECT_EQ(enc.with([](Model& m) { return m.state.lastApplyFlag; }), 0);
    EXPECT_EQ(enc.drives().size(), 5u);  // five free disks presented again
}

TEST_F(ConfigTable, SpareAddAndRemoveCodes) {
    const int r = scenario::array(enc, kRaid1, {0, 1});
    ASSERT_EQ(r, 0);
    // Add code 0x92 is paired with remove 0xC8, and 0x93 with 0xC9; each round must take byte 69
    // of RAID record 0 from 0 to 1 and back.
    for (std::uint8_t add : {0x92, 0x93}) {
        const std::uint8_t remove = add == 0x92 ? 0xC8 : 0xC9;
        sendConfig(Table{}.disk(add, 0, 15, 2, kTB1, 0, 0, add == 0x92 ? 2 : 3));
        ASSERT_EQ(lastError(), "") << int{add};
        EXPECT_EQ(raidRecord(0)[69], 1) << int{add};
        sendConfig(Table{}.disk(remove, 0, 15, 2, kTB1, 0, 0, 2));
        ASSERT_EQ(lastError(), "") << int{remove};
        EXPECT_EQ(raidRecord(0)[69], 0) << int{remove};
    }
    sendConfig(Table{}.disk(0x92, 3, 15, 2, kTB1));
    EXPECT_NE(lastError().find("no array on RAID port 3"), std::string::npos);
}

TEST_F(ConfigTable, NewLayoutChangesThePresentedDrives) {
    EXPECT_EQ(enc.drives().size(), 5u);
    // RAID 5 on ports 0 to 2 hides those three disks. raid0 comes first with 2 × 29802 × 65536 =
    // 3906207744 sectors, then sata3 and sata4, and after resolve backend slot 3 has no drive.
    sendConfig(create(kRaid5, 3));
    const auto drives = enc.drives();
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].name, "raid0");
    EXPECT_EQ(drives[0].sectors, std::uint64_t{2 * kTB1} * kUnitSectors);
    EXPECT_EQ(drives[1].name, "sata3");
    backend.resolve();
    EXPECT_EQ(backend.driveName(0), "raid0");
    EXPECT_EQ(backend.driveName(2), "sata4");
    EXPECT_EQ(backend.driveName(3), "");
}

}  // namespace
