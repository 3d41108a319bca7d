#include "transport/apple_map.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/le.h"

namespace volkit {
namespace {

// Block 0, the driver descriptor; big-endian.
namespace ddm {
inline constexpr std::size_t kBlockSize = 2;     // u16
inline constexpr std::size_t kDriverCount = 16;  // u16
inline constexpr std::size_t kDrivers = 18;      // entries of kDriverSize
inline constexpr std::size_t kDriverSize = 8;
inline constexpr std::size_t kDriverStart = 0;   // u32: first block
inline constexpr std::size_t kDriverBlocks = 4;  // u16: length in 512-byte blocks
inline constexpr std::size_t kMaxDrivers = (kSector - kDrivers) / kDriverSize;
static_assert(le::fits(kBlockSize, 2, kDriverCount));
static_assert(le::fits(kDriverCount, 2, kDrivers));
static_assert(le::fits(kDriverStart, 4, kDriverBlocks) && kDriverBlocks + 2 <= kDriverSize);
static_assert(kDrivers + kMaxDrivers * kDriverSize <= kSector);
}  // namespace ddm

// A partition map entry, one per block from block 1 on; big-endian.
namespace pm {
inline constexpr std::size_t kSignature = 0;   // "PM"
inline constexpr std::size_t kMapEntries = 4;  // u32: entries in the map
inline constexpr std::size_t kStart = 8;       // u32: first block
inline constexpr std::size_t kBlocks = 12;     // u32: length in blocks
inline constexpr std::size_t kType = 48;       // NUL-padded text
inline constexpr std::size_t kTypeSize = 32;
static_assert(le::fits(kMapEntries, 4, kStart));
static_assert(le::fits(kStart, 4, kBlocks));
static_assert(le::fits(kBlocks, 4, kType) && le::fits(kType, kTypeSize, kSector));
}  // namespace pm

// Entries read at most, whatever the first one claims; more than reach the
// borrowed block are refused before reading.
constexpr std::uint32_t kMaxMapEntries = 63;

constexpr std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
constexpr std::uint32_t be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

bool covers(std::uint64_t start, std::uint64_t blocks, std::uint32_t lba) {
    return lba >= start && lba < start + blocks;
}

// The map itself and free space are the only entries whose blocks hold no data.
bool holdsNoData(const std::uint8_t* entry) {
    char type[pm::kTypeSize + 1] = {};
    std::memcpy(type, entry + pm::kType, pm::kTypeSize);
    return std::strcmp(type, "Apple_partition_map") == 0 || std::strcmp(type, "Apple_Free") == 0;
}

bool isMapEntry(const std::uint8_t* block) {
    return block[pm::kSignature] == 'P' && block[pm::kSignature + 1] == 'M';
}

}  // namespace

bool appleBlockFree(Drive& drive, const std::uint8_t* block0, std::uint32_t lba) {
    const std::uint16_t blockSize = be16(block0 + ddm::kBlockSize);
    if (blockSize != kSector) {
        traceLock("No lock sector: Apple block size %u\n", static_cast<unsigned>(blockSize));
        return false;
    }
    const std::size_t drivers =
        std::min<std::size_t>(be16(block0 + ddm::kDriverCount), ddm::kMaxDrivers);
    for (std::size_t i = 0; i < drivers; ++i) {
        const std::uint8_t* d = block0 + ddm::kDrivers + ddm::kDriverSize * i;
        if (covers(be32(d + ddm::kDriverStart), be16(d + ddm::kDriverBlocks), lba)) {
            traceLock("No lock sector: Apple driver %zu covers block %u\n", i + 1, lba);
            return false;
        }
    }
    alignas(16) std::uint8_t block[kSector];
    // No map after the descriptor: nothing claims the block.
    if (!readSector(drive, 1, block, kSector) || !isMapEntry(block)) return true;
    const std::uint32_t entries = be32(block + pm::kMapEntries);
    if (entries >= lba) {
        traceLock("No lock sector: Apple map entry at block %u\n", lba);
        return false;
    }
    // Block 1 is an entry whatever count it gives.
    const std::uint32_t toRead = std::clamp(entries, 1u, kMaxMapEntries);
    for (std::uint32_t b = 1; b <= toRead; ++b) {
        if (b > 1 && (!readSector(drive, b, block, kSector) || !isMapEntry(block))) break;
        if (holdsNoData(block)) continue;
        if (covers(be32(block + pm::kStart), be32(block + pm::kBlocks), lba)) {
            traceLock("No lock sector: Apple partition %u covers block %u\n", b, lba);
            return false;
        }
    }
    return true;
}

}  // namespace volkit
