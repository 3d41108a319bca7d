#include "transport/gpt_layout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "transport/lock_sector.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/le.h"

namespace volkit {
namespace {

// The header at LBA 1, little-endian.
namespace hdr {
inline constexpr std::size_t kSignature = 0;     // "EFI PART"
inline constexpr std::size_t kSize = 12;         // u32: bytes the header CRC covers
inline constexpr std::size_t kCrc = 16;          // u32: zero while the CRC is taken
inline constexpr std::size_t kFirstUsable = 40;  // u64
inline constexpr std::size_t kEntryLba = 72;     // u64
inline constexpr std::size_t kEntries = 80;      // u32
inline constexpr std::size_t kEntrySize = 84;    // u32
inline constexpr std::size_t kArrayCrc = 88;     // u32
inline constexpr std::uint32_t kMinSize = 92;
static_assert(le::fits(kCrc, 4, kFirstUsable));
static_assert(le::fits(kFirstUsable, 8, kEntryLba));
static_assert(le::fits(kEntryLba, 8, kEntries));
static_assert(le::fits(kEntries, 4, kEntrySize));
static_assert(le::fits(kEntrySize, 4, kArrayCrc));
static_assert(kArrayCrc + 4 == kMinSize);
}  // namespace hdr

// One partition entry, little-endian.
namespace ent {
inline constexpr std::size_t kType = 0;  // type GUID: all zero in an unused entry
inline constexpr std::size_t kTypeSize = 16;
inline constexpr std::size_t kStart = 32;  // u64: first LBA
inline constexpr std::size_t kEnd = 40;    // u64: last LBA, inclusive
inline constexpr std::size_t kRead = 48;   // bytes the checks look at
inline constexpr std::uint32_t kMinSize = 128;
static_assert(le::fits(kType, kTypeSize, kStart));
static_assert(le::fits(kStart, 8, kEnd));
static_assert(kEnd + 8 == kRead && kRead <= kMinSize);
}  // namespace ent

constexpr std::uint32_t kRuleSlot = 128;  // the rule walks 128-byte slots

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}();

// Consecutive sectors from `first` on, read once and extended on demand; a
// read failure ends the run for good.
struct SectorRun {
    std::uint64_t first = 0;
    std::vector<std::uint8_t> bytes;
    bool failed = false;

    std::uint64_t sectors() const { return bytes.size() / kSector; }

    void extendTo(Drive& drive, std::uint64_t count) {
        alignas(16) std::uint8_t sec[kSector];
        while (!failed && sectors() < count) {
            const std::uint64_t lba = first + sectors();
            if (lba > 0xFFFFFFFFu ||
                !readSector(drive, static_cast<std::uint32_t>(lba), sec, kSector)) {
                failed = true;
                break;
            }
            bytes.insert(bytes.end(), sec, sec + kSector);
        }
    }
};

// The rule: the sector before the first usable one, or the first gap after
// the entry array found by walking 128-byte slots from LBA 2. Its choices are
// the known answers the library has always given; safety is checked apart.
std::uint32_t ruleSector(Drive& drive, const std::uint8_t* h, SectorRun& fromLba2, bool& refuse) {
    const std::uint64_t first = le::load64(h + hdr::kFirstUsable);
    const std::uint32_t entryLba = le::load32(h + hdr::kEntryLba);
    const std::uint32_t entries = le::load32(h + hdr::kEntries);
    const std::uint32_t entrySize = le::load32(h + hdr::kEntrySize);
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
        return kDefaultLockSector;
    if (size64 > 0xFFFFFFFFu) {
        // No table of that size fits a disk: the header lies, borrow nothing.
        refuse = true;
        return result;
    }
    if (size == 0 || count == 0) return result;

    fromLba2.extendTo(drive, std::min(count, kMaxGptEntrySectors));
    const std::size_t slots = fromLba2.bytes.size() / kRuleSlot;
    std::uint32_t prevEnd = last;
    for (std::size_t k = 0; k < slots; ++k) {
        const std::uint8_t* e = fromLba2.bytes.data() + kRuleSlot * k;
        const std::uint64_t start = le::load64(e + ent::kStart);
        const std::uint64_t end = le::load64(e + ent::kEnd);
        if (start == 0 || end == 0 || start >= 0x100000000ull) break;
        const auto gap = static_cast<std::int32_t>(static_cast<std::uint32_t>(start) - prevEnd - 1);
        if (gap > 0) {
            result = prevEnd + 1;
            break;
        }
        prevEnd = static_cast<std::uint32_t>(end);
    }
    return result;
}

bool allZero(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

// The header as far as the check trusts it.
struct Header {
    std::uint64_t entryLba;
    std::uint32_t entries, entrySize;
    std::uint64_t arrayBytes, arraySectors;
    std::uint32_t arrayCrc;
};

bool trustedHeader(const std::uint8_t* h, Header& out) {
    const std::uint32_t size = le::load32(h + hdr::kSize);
    if (size < hdr::kMinSize || size > kSector) {
        traceLock("No lock sector: GPT header size %u\n", size);
        return false;
    }
    std::uint8_t copy[kSector];
    std::memcpy(copy, h, size);
    std::memset(copy + hdr::kCrc, 0, 4);
    if (gptCrc32(copy, size) != le::load32(h + hdr::kCrc)) {
        traceLock("No lock sector: GPT header CRC mismatch\n");
        return false;
    }
    out.entryLba = le::load64(h + hdr::kEntryLba);
    out.entries = le::load32(h + hdr::kEntries);
    out.entrySize = le::load32(h + hdr::kEntrySize);
    out.arrayBytes = static_cast<std::uint64_t>(out.entries) * out.entrySize;
    out.arraySectors = (out.arrayBytes + kSector - 1) / kSector;
    out.arrayCrc = le::load32(h + hdr::kArrayCrc);
    if (out.arrayBytes == 0) return true;  // no entries: nothing to walk or protect
    if (out.entrySize < ent::kMinSize || out.entrySize % 8 != 0) {
        traceLock("No lock sector: GPT entry size %u\n", out.entrySize);
        return false;
    }
    if (out.arrayBytes > 0xFFFFFFFFu) {
        traceLock("No lock sector: GPT entry array of %u x %u bytes\n", out.entries, out.entrySize);
        return false;
    }
    // The array never overlaps the MBR or the header, and lies where 32-bit
    // sector numbers reach.
    if (out.entryLba < 2 || out.entryLba + out.arraySectors > 0x100000000ull) {
        traceLock("No lock sector: GPT entry array at LBA %llu\n",
                  static_cast<unsigned long long>(out.entryLba));
        return false;
    }
    return true;
}

// Whether array sector `index` (read) holds any part of a used entry. An
// entry whose type GUID was not read counts as used.
bool holdsUsedEntry(const Header& h, const SectorRun& run, std::uint64_t index) {
    const std::uint64_t from = index * kSector;
    const std::uint64_t to = std::min<std::uint64_t>(from + kSector, h.arrayBytes);
    for (std::uint64_t k = from / h.entrySize; k * h.entrySize < to; ++k) {
        const std::uint64_t at = k * h.entrySize;
        if (!le::fits(at, ent::kTypeSize, run.bytes.size())) return true;
        if (!allZero(run.bytes.data() + at + ent::kType, ent::kTypeSize)) return true;
    }
    return false;
}

// Whether `lba` may be borrowed: outside every partition the read entries
// list and outside every entry sector holding a used entry.
bool freeToBorrow(Drive& drive, const Header& h, SectorRun& run, std::uint32_t lba) {
    run.extendTo(drive, std::min<std::uint64_t>(h.arraySectors, kMaxGptEntrySectors));
    // Only a whole array can be checked against its CRC; one longer than the
    // bound, or cut short by the end of the device, is checked as read.
    if (run.bytes.size() >= h.arrayBytes &&
        gptCrc32(run.bytes.data(), static_cast<std::size_t>(h.arrayBytes)) != h.arrayCrc) {
        traceLock("No lock sector: GPT entry array CRC mismatch\n");
        return false;
    }
    if (lba >= h.entryLba && lba < h.entryLba + h.arraySectors) {
        const std::uint64_t index = lba - h.entryLba;
        if (index < run.sectors()) {
            if (holdsUsedEntry(h, run, index)) {
                traceLock("No lock sector: GPT entry sector %u holds a used entry\n", lba);
                return false;
            }
        } else {
            // Not read: past the bound, or after a failed read. A sector that
            // cannot be read cannot be saved either, so the mailbox leaves it
            // alone; one that can is refused, since its entries are unknown.
            alignas(16) std::uint8_t probe[kSector];
            if (!run.failed || readSector(drive, lba, probe, kSector)) {
                traceLock("No lock sector: GPT entry sector %u not read\n", lba);
                return false;
            }
        }
    }
    const std::size_t readable = h.arrayBytes == 0 ? 0 : run.bytes.size();
    for (std::uint64_t k = 0; k < h.entries; ++k) {
        const std::uint64_t at = k * h.entrySize;
        if (!le::fits(at, ent::kRead, readable)) break;
        const std::uint8_t* e = run.bytes.data() + at;
        const std::uint64_t start = le::load64(e + ent::kStart);
        const std::uint64_t end = le::load64(e + ent::kEnd);
        // A blank type with a range set is not trusted to be unused.
        const bool listed = !allZero(e + ent::kType, ent::kTypeSize) || (start != 0 && end != 0);
        if (listed && lba >= start && lba <= end) {
            traceLock("No lock sector: GPT partition %llu covers LBA %u\n",
                      static_cast<unsigned long long>(k + 1), lba);
            return false;
        }
    }
    return true;
}

}  // namespace

std::uint32_t gptCrc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t gptLockSector(Drive& drive, bool& refuse) {
    alignas(16) std::uint8_t h[kSector];
    if (!readSector(drive, 1, h, kSector) || std::memcmp(h + hdr::kSignature, "EFI PART", 8) != 0) {
        traceLock("Non EFI-comptabile partition\n");
        return kDefaultLockSector;
    }
    SectorRun fromLba2{2, {}, false};
    const std::uint32_t lba = aboveTables(ruleSector(drive, h, fromLba2, refuse));
    Header header{};
    if (!trustedHeader(h, header)) {
        refuse = true;
        return lba;
    }
    // The walk and the check share one read of the array when it sits at
    // LBA 2, so the bound on reads holds for both together.
    SectorRun elsewhere{header.entryLba, {}, false};
    SectorRun& array = header.entryLba == fromLba2.first ? fromLba2 : elsewhere;
    if (!freeToBorrow(drive, header, array, lba)) refuse = true;
    return lba;
}

}  // namespace volkit
