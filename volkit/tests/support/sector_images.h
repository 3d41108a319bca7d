// Disk images for tests that prove borrowed sectors come back: partition
// layouts over data that differs in every sector, and a sector-by-sector
// comparison with the original that names what the library left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire/mailbox_sector.h"

namespace volkit::test {

using Bytes = std::vector<std::uint8_t>;
inline constexpr std::size_t kImageSector = 512;

// sectors * 512 bytes in which no two sectors are alike, within an image or
// across images of other tags: each starts with the tag and its LBA, and
// the rest is random from seed.
Bytes distinctSectors(std::uint64_t sectors, std::uint32_t tag, std::uint64_t seed);

// The MBR of a disk whose one partition starts at 2048, over `data`: boot
// code in sector 0 and sectors 1-62 left as they are, as a boot loader
// embedded after the MBR leaves them.
void putMbrWithEmbeddedLoader(Bytes& data);

// A GPT with 128 entries at LBA 2-33 (first usable LBA 34) and one
// partition from firstLba to the disk's last usable sector, over `data`.
// The entry sectors not holding the partition are all zero, as partitioning
// tools leave unused entries; the partition and the gap before it keep
// their data.
void putGpt(Bytes& data, std::uint64_t firstLba);

// A sector that differs from the original, and what it holds now.
struct ChangedSector {
    std::uint64_t lba;
    wire::Footprint footprint;  // None: neither the original nor the library's own traffic
};

// Every sector of `now` that differs from `original` (the shorter length
// decides; a difference in length counts as a change of the last sector).
std::vector<ChangedSector> changedSectors(const Bytes& now, const Bytes& original);

// The first `sectors` sectors of a file, read through the page cache; a
// short file gives fewer bytes.
Bytes readSectors(const std::string& path, std::uint64_t sectors);
// Writes bytes at the start of an existing file (an image or a device
// file), keeping its size. False on any failure.
bool writeSectors(const std::string& path, const Bytes& bytes);

}  // namespace volkit::test
