// Choosing the lock sector: the partition-table rules, and tables that lie.
#include "transport/lock_sector.h"

#include <gtest/gtest.h>

#include "mem_drive.h"
#include "partition_tables.h"
#include "transport/trace.h"
#include "wire/le.h"

using namespace volkit;
using namespace volkit::test;

namespace {

// Wraps the disk in a plain MemDrive and returns the chosen LBA, with 0 meaning refused.
std::uint32_t lockOf(MemDisk& disk) {
    MemDrive d(disk);
    return findLockSector(d);
}

TEST(LockSector, GptTables) {
    struct Case {
        const char* name;
        GptLayout gpt;
        // Fields are the layout (first usable, array LBA, entry count, entry size, partitions) and
        // the expected pick.
        std::uint32_t expected;
    } cases[] = {
        {"first partition at 2048", {34, 2, 128, 128, {{2048, 4095}}}, 34},
        {"packed from 34: first usable - 1", {34, 2, 128, 128, {{34, 99}, {100, 500}}}, 33},
        {"gap after 99", {34, 2, 128, 128, {{34, 99}, {200, 900}}}, 100},
        {"no entries: first usable - 1", {34, 2, 0, 128, {}}, 33},
        {"entry size zero", {34, 2, 128, 0, {}}, 33},
        {"first usable 5 gives 33", {5, 2, 128, 128, {}}, 33},
        {"entries out of order: gap inside a later partition is refused",
         {34, 2, 128, 128, {{2048, 5000}, {34, 1000}}},
         0},
        {"count x size overflows 32 bits: refused", {34, 2, 0x10000000, 0x100, {{2048, 4095}}}, 0},
        {"first usable inside a partition: refused", {3000, 2, 128, 128, {{34, 5000}}}, 0},
        {"first usable unknown: end of entry array", {0xFFFFFFFFull, 2, 128, 128, {{34, 99}}}, 33},
    };
    for (const Case& c : cases) {
        MemDisk disk;
        disk.sectors = 8192;
        writeGpt(disk, c.gpt);
        EXPECT_EQ(lockOf(disk), c.expected) << c.name;
        // Choosing only reads.
        EXPECT_EQ(disk.writes, 0) << c.name;
    }
}

TEST(LockSector, MillionsOfEntriesScanIsBounded) {
    MemDisk disk;
    // 1 << 22 is 4,194,304 sectors, large enough for the partitions below.
    disk.sectors = 1 << 22;
    GptLayout g{34, 2, 4'000'000, 128, {}};
    // Contiguous partitions beyond the bound, so that only the bound ends the
    // read. Entries 124-127 (LBA 33, the sector the rule picks) stay blank:
    // an entry sector in use is never borrowed.
    for (std::uint64_t k = 0; k < 4 * (kMaxGptEntrySectors + 8); ++k)
        g.parts.push_back(k >= 124 && k < 128 ? GptPart{0, 0}
                                              : GptPart{34 + 10 * k, 34 + 10 * k + 9});
    writeGpt(disk, g);
    EXPECT_EQ(lockOf(disk), 33u);
    // The two extra reads leave room for the reads before the entry array, which starts at LBA 2.
    EXPECT_LE(disk.reads, static_cast<int>(kMaxGptEntrySectors) + 2);
}

TEST(LockSector, EntryArrayPastTheEndOfTheDevice) {
    MemDisk disk;
    disk.sectors = 16;  // the table would need 32 sectors: reading stops at the end
    writeGpt(disk, GptLayout{34, 2, 128, 128, {{34, 99}}});
    EXPECT_EQ(lockOf(disk), 33u);
}

TEST(LockSector, OtherTables) {
    MemDisk mbr;
    // An empty sector carrying only the 0x55AA boot signature.
    mbr.data[0] = Sector(512, 0);
    mbr.data[0][510] = 0x55;
    mbr.data[0][511] = 0xAA;
    EXPECT_EQ(lockOf(mbr), 33u);

    // A partition that covers the default sector: borrowing it is refused.
    Sector& m = mbr.data[0];
    // First MBR entry: type 0x83, start LBA 32 and 1000 sectors, so it spans 32-1031 and covers
    // 33.
    m[446 + 4] = 0x83;
    le::store32(m.data() + 446 + 8, 32);
    le::store32(m.data() + 446 + 12, 1000);
    EXPECT_EQ(lockOf(mbr), 0u);

    MemDisk apple;
    apple.data[0] = Sector(512, 0);
    apple.data[0][0] = 'E';
    apple.data[0][1] = 'R';
    // The block size field is big-endian, so bytes 0x02 then 0x00 give 512, and the pick is block
    // 62 as in the Apple cases.
    apple.data[0][2] = 0x02;
    EXPECT_EQ(lockOf(apple), 62u);

    MemDisk blank;
    // A disk with no table at all still gives 33.
    EXPECT_EQ(lockOf(blank), 33u);

    // A protective MBR without a GPT header: 33, and the MBR's own entry
    // (which spans the disk) is not consulted.
    MemDisk noHeader;
    protectiveMbr(noHeader);
    EXPECT_EQ(lockOf(noHeader), 33u);
}

TEST(LockSector, WholeDiskFileSystemsAreNotBorrowedFrom) {
    struct Case {
        const char* name;
        std::uint64_t lba;
        std::size_t offset;
        std::vector<std::uint8_t> bytes;
        bool bootMark;
    } cases[] = {
        {"ext2/3/4", 2, 56, {0x53, 0xEF}, false},
        {"XFS", 0, 0, {'X', 'F', 'S', 'B'}, false},
        {"LVM", 1, 0, {'L', 'A', 'B', 'E', 'L', 'O', 'N', 'E'}, false},
        {"LUKS", 0, 0, {'L', 'U', 'K', 'S', 0xBA, 0xBE}, false},
        {"md 1.2", 8, 0, {0xFC, 0x4E, 0x2B, 0xA9}, false},
        {"md 1.1", 0, 0, {0xFC, 0x4E, 0x2B, 0xA9}, false},
        {"swap", 7, 502, {'S', 'W', 'A', 'P', 'S', 'P', 'A', 'C', 'E', '2'}, false},
        {"btrfs", 128, 64, {'_', 'B', 'H', 'R', 'f', 'S', '_', 'M'}, false},
        {"FAT32 boot sector", 0, 82, {'F', 'A', 'T', '3', '2'}, true},
        {"FAT16 boot sector", 0, 54, {'F', 'A', 'T', '1', '6'}, true},
        {"NTFS boot sector", 0, 3, {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '}, true},
    };
    for (const Case& c : cases) {
        MemDisk disk;
        Sector s(512, 0);
        // Each case places one marker at its offset in a single sector; the rest of the disk stays
        // blank.
        std::copy(c.bytes.begin(), c.bytes.end(), s.begin() + c.offset);
        disk.data[c.lba] = s;
        // FAT and NTFS boot sectors carry the MBR signature too, so they must be refused even
        // though they look like an MBR.
        if (c.bootMark) {
            disk.data[0][510] = 0x55;
            disk.data[0][511] = 0xAA;
        }
        EXPECT_EQ(lockOf(disk), 0u) << c.name;
    }
}

TEST(LockSector, TracesBehindTheirOwnSwitch) {
    MemDisk disk;
    writeGpt(disk, GptLayout{34, 2, 128, 128, {{2048, 4095}}});
    // Only g_LockTraceOn controls these lines: with general tracing alone, nothing is printed.
    g_LockTraceOn = false;
    g_TraceOn = true;
    testing::internal::CaptureStdout();
    lockOf(disk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    g_LockTraceOn = true;
    testing::internal::CaptureStdout();
    lockOf(disk);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Use GPT\nLBA = 34\n");

    MemDisk noHeader;
    protectiveMbr(noHeader);
    testing::internal::CaptureStdout();
    lockOf(noHeader);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Use GPT\nNon EFI-comptabile partition\nLBA = 33\n");
    // Both switches are reset so that later tests do not inherit the trace output.
    g_LockTraceOn = false;
    g_TraceOn = false;
}

}  // namespace
