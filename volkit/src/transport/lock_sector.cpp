#include "transport/lock_sector.h"

#include <cstring>

#include "transport/apple_map.h"
#include "transport/gpt_layout.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/le.h"

namespace volkit {
namespace {

// MBR: the primary partitions must leave the default sector free.
bool mbrCovers(const std::uint8_t* mbr, std::uint32_t lba) {
    for (int p = 0; p < 4; ++p) {
        const std::uint8_t* ent = mbr + 446 + 16 * p;
        const std::uint32_t start = le::load32(ent + 8);
        const std::uint32_t sectors = le::load32(ent + 12);
        if (ent[4] == 0 || sectors == 0) continue;
        if (lba >= start &&
            static_cast<std::uint64_t>(lba) < static_cast<std::uint64_t>(start) + sectors)
            return true;
    }
    return false;
}

bool at(const std::uint8_t* sector, std::size_t off, const char* text) {
    return std::memcmp(sector + off, text, std::strlen(text)) == 0;
}

// A file system or volume written straight onto the whole disk (no partition
// table) lives in the sectors the mailbox would borrow. A boot sector also
// carries the 0x55AA mark, so it must not be taken for a partition table.
bool bootSectorFileSystem(const std::uint8_t* s0) {
    return at(s0, 3, "NTFS    ") || at(s0, 3, "EXFAT   ") || at(s0, 54, "FAT") ||
           at(s0, 82, "FAT32");
}

bool wholeDiskFormat(Drive& drive, const std::uint8_t* s0) {
    if (at(s0, 0, "XFSB") || at(s0, 0, "LUKS\xBA\xBE") || le::load32(s0) == 0xA92B4EFCu ||
        bootSectorFileSystem(s0))
        return true;
    alignas(16) std::uint8_t s[kSector];
    if (readSector(drive, 1, s, kSector) && at(s, 0, "LABELONE")) return true;            // LVM
    if (readSector(drive, 2, s, kSector) && s[56] == 0x53 && s[57] == 0xEF) return true;  // ext
    if (readSector(drive, 7, s, kSector) &&
        (at(s, 4086 - 3584, "SWAPSPACE2") || at(s, 4086 - 3584, "SWAP-SPACE")))
        return true;
    if (readSector(drive, 8, s, kSector) && le::load32(s) == 0xA92B4EFCu) return true;  // md
    if (readSector(drive, 128, s, kSector) && at(s, 64, "_BHRfS_M")) return true;       // btrfs
    return false;
}

bool protectiveMbr(const std::uint8_t* mbr) {
    return mbr[446] == 0x00 && mbr[450] == 0xEE && mbr[454] == 0x01;
}

bool driverDescriptor(const std::uint8_t* s0) { return s0[0] == 'E' && s0[1] == 'R'; }

}  // namespace

std::uint32_t findLockSector(Drive& drive) {
    // The tables below are read in 512-byte sectors, and the mailbox speaks
    // nothing else: on larger sectors every offset would be wrong.
    const std::uint32_t sectorSize = drive.logicalSectorSize();
    if (sectorSize != kSector) {
        traceLock("No lock sector: logical sector size %u\n", sectorSize);
        return 0;
    }
    alignas(16) std::uint8_t mbr[kSector];
    std::uint32_t result = kDefaultLockSector;
    bool refuse = false;
    if (!readSector(drive, 0, mbr, kSector)) {
        traceLock("Unknown partition\n");
    } else if (protectiveMbr(mbr)) {
        traceLock("Use GPT\n");
        result = gptLockSector(drive, refuse);
    } else if (mbr[510] == 0x55 && mbr[511] == 0xAA) {
        traceLock("Use MBR\n");
        refuse = bootSectorFileSystem(mbr) || mbrCovers(mbr, result);
    } else if (driverDescriptor(mbr)) {
        // The trace names the map only for the block size the rule knows.
        if (mbr[2] == 0x02 && mbr[3] == 0x00) traceLock("Use Apple Partition\n");
        result = kAppleLockSector;
        refuse = !appleBlockFree(drive, mbr, result);
    } else {
        traceLock("Unknown partition\n");
        refuse = wholeDiskFormat(drive, mbr);
    }
    result = aboveTables(result);
    traceLock("LBA = %d\n", static_cast<int>(result));
    return refuse ? 0 : result;
}

}  // namespace volkit
