// Partition tables written into MemDisks as partitioning tools write them
// (checksums included), and the sectors each table says are in use: what no
// borrowed sector may ever be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mem_drive.h"

namespace volkit::test {

// CRC-32 as GPT carries it, computed bit by bit: a definition of its own,
// not the library's table.
class Crc32 {
public:
    void update(const std::uint8_t* data, std::size_t size);
    // count sectors of zero bytes, at the cost of a few lookups each.
    void zeroSectors(std::uint64_t count);
    std::uint32_t value() const { return ~reg_; }

private:
    std::uint32_t reg_ = 0xFFFFFFFFu;
};

// Inclusive.
struct LbaRange {
    std::uint64_t first, last;
    bool holds(std::uint64_t lba) const { return lba >= first && lba <= last; }
};
bool anyHolds(const std::vector<LbaRange>& ranges, std::uint64_t lba);

struct GptPart {
    std::uint64_t start, end;
};

struct GptLayout {
    std::uint64_t firstUsable = 34;
    std::uint64_t entryLba = 2;
    std::uint32_t entries = 128;
    std::uint32_t entrySize = 128;
    // Entries 0, 1, ... each with a type GUID set; {0, 0} leaves an entry blank.
    std::vector<GptPart> parts;
};

// An MBR whose one entry (type 0xEE) covers the disk.
void protectiveMbr(MemDisk& disk);

// Protective MBR, header at LBA 1, entries at entryLba entrySize bytes apart,
// header and array CRCs set. An array that cannot fit the disk has no CRC a
// tool could compute: 0 stands there. Returns the sectors in use: MBR,
// header, every partition and every entry sector holding a used entry.
std::vector<LbaRange> writeGpt(MemDisk& disk, const GptLayout& g);

// Sets the CRC of a header (LBA 1) for the size and fields it holds now.
void sealGptHeader(Sector& header);
// The same for the header inside a disk image file.
void sealGptHeaderOf(const std::string& imagePath);

struct ApplePart {
    std::string type;  // "Apple_HFS", "Apple_Free", "Apple_partition_map", ...
    std::uint32_t start, blocks;
};

struct AppleDriver {
    std::uint32_t start;
    std::uint16_t blocks;  // 512-byte blocks
};

struct AppleLayout {
    std::uint16_t blockSize = 512;
    std::vector<AppleDriver> drivers;
    std::vector<ApplePart> parts;  // map entries at blocks 1, 2, ...
};

// Driver descriptor at block 0 and one map entry per part, each giving the
// map's entry count. Returns the sectors in use: the descriptor, the map's
// entries, the drivers and every partition other than the map and free space.
std::vector<LbaRange> writeAppleMap(MemDisk& disk, const AppleLayout& a);

}  // namespace volkit::test
