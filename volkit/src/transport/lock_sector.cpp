#include "transport/lock_sector.h"

#include <cstring>
#include <vector>

#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/le.h"

namespace volkit {
namespace {

constexpr std::uint32_t kDefaultLock = 33;
constexpr std::uint32_t kAppleLock = 62;

// GPT: the sector before the first usable one, or the first gap after the
// entry array. Returns the candidate (0: no GPT answer, fall through to the
// final rule with the default).
std::uint32_t fromGpt(Drive& drive, bool& refuse) {
    alignas(16) std::uint8_t hdr[kSector];
    if (!readSector(drive, 1, hdr, kSector) || std::memcmp(hdr, "EFI PART", 8) != 0) {
        traceLock("Non EFI-comptabile partition\n");
        return kDefaultLock;
    }
    const std::uint64_t first = le::load64(hdr + 40);
    const std::uint32_t entryLba = le::load32(hdr + 72);
    const std::uint32_t entries = le::load32(hdr + 80);
    const std::uint32_t entrySize = le::load32(hdr + 84);
    // The product is taken in 64 bits: a header whose entry table overflows
    // 32 bits is not a table we can walk, and must not wrap into a small one.
    const std::uint64_t size64 = static_cast<std::uint64_t>(entries) * entrySize;
    const std::uint32_t size = static_cast<std::uint32_t>(size64);
    const std::uint32_t count = size / 512;
    const std::uint32_t last = entryLba + count - 1;

    std::uint32_t result;
    if (first < 0xFFFFFFFFu)
        result = static_cast<std::uint32_t>(first - 1);
    else if (last < 0xFFFFFFFFu)
        result = last;
    else
        return kDefaultLock;
    if (size64 > 0xFFFFFFFFu) {
        // No table of that size fits a disk: the header lies, borrow nothing.
        refuse = true;
        return result;
    }
    if (size == 0 || count == 0) return result;

    // The table is read once, sector by sector, bounded whatever the header
    // says; a read past the end of the device ends it.
    const std::uint32_t sectors = count < kMaxGptEntrySectors ? count : kMaxGptEntrySectors;
    std::vector<std::uint8_t> table;
    table.reserve(static_cast<std::size_t>(sectors) * kSector);
    alignas(16) std::uint8_t sec[kSector];
    for (std::uint32_t i = 2; i < sectors + 2; ++i) {
        if (!readSector(drive, i, sec, kSector)) break;
        table.insert(table.end(), sec, sec + kSector);
    }
    const std::size_t slots = table.size() / 128;

    std::uint32_t prevEnd = last;
    for (std::size_t k = 0; k < slots; ++k) {
        const std::uint8_t* ent = table.data() + 128 * k;
        const std::uint64_t start = le::load64(ent + 32);
        const std::uint64_t end = le::load64(ent + 40);
        if (start == 0 || end == 0 || start >= 0x100000000ull) break;
        const auto gap = static_cast<std::int32_t>(static_cast<std::uint32_t>(start) - prevEnd - 1);
        if (gap > 0) {
            result = prevEnd + 1;
            break;
        }
        prevEnd = static_cast<std::uint32_t>(end);
    }
    // Entries need not be sorted and headers can lie: whatever the walk chose
    // must lie outside every partition the table lists.
    for (std::size_t k = 0; k < slots; ++k) {
        const std::uint8_t* ent = table.data() + 128 * k;
        const std::uint64_t start = le::load64(ent + 32);
        const std::uint64_t end = le::load64(ent + 40);
        if (start != 0 && end != 0 && result >= start && result <= end) refuse = true;
    }
    return result;
}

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

}  // namespace

std::uint32_t findLockSector(Drive& drive) {
    alignas(16) std::uint8_t mbr[kSector];
    std::uint32_t result = kDefaultLock;
    bool refuse = false;
    if (!readSector(drive, 0, mbr, kSector)) {
        traceLock("Unknown partition\n");
    } else if (mbr[446] == 0x00 && mbr[450] == 0xEE && mbr[454] == 0x01) {
        traceLock("Use GPT\n");
        result = fromGpt(drive, refuse);
    } else if (mbr[510] == 0x55 && mbr[511] == 0xAA) {
        traceLock("Use MBR\n");
        refuse = bootSectorFileSystem(mbr) || mbrCovers(mbr, result);
    } else if (mbr[0] == 'E' && mbr[1] == 'R' && mbr[2] == 0x02 && mbr[3] == 0x00) {
        traceLock("Use Apple Partition\n");
        result = kAppleLock;
    } else {
        traceLock("Unknown partition\n");
        refuse = wholeDiskFormat(drive, mbr);
    }
    if (result <= 10) result = kDefaultLock;
    traceLock("LBA = %d\n", static_cast<int>(result));
    return refuse ? 0 : result;
}

}  // namespace volkit
