/*
 * Turns one disk's S.M.A.R.T. counters into the two 512-byte sectors a host reads. attributes
 * builds a fixed list of twelve attributes. smartDataSector writes id, flags, current, worst and
 * raw bytes into consecutive slots, and smartThresholdSector writes id and threshold into the same
 * slots. Both finish with seal, which sets the revision word and then the checksum.
 */
#include "smart.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "bytes.h"

namespace emu {
namespace {

namespace ss = volkit::smartsector;

struct Attribute {
    std::uint8_t id;
    std::uint16_t flags;
    std::uint8_t current;
    std::uint8_t worst;
    std::uint8_t threshold;
    std::uint64_t raw;  // low six bytes are sent
};

// Keeps normalised values within 1..253: 900 reallocated sectors give 100 - 112 = -12, which is
// stored as 1.
std::uint8_t clampValue(long v) { return static_cast<std::uint8_t>(std::clamp(v, 1L, 253L)); }

std::vector<Attribute> attributes(const SmartState& s) {
    const auto hours = static_cast<long>(s.powerOnHours);
    // Temperature raw: current, then lowest and highest seen in bytes 2 and 4.
    const std::uint64_t tempRaw = s.temperature | (std::uint64_t{18} << 16) |
                                  (std::uint64_t{std::max<std::uint8_t>(s.temperature, 47)} << 32);
    // Attribute 9 drops by one for each 876 hours, so the default 8760 hours give 90 as both
    // current and worst.
    return {
        {1, 0x000F, 100, 99, 6, 0},
        {3, 0x0003, 97, 96, 0, s.spinUpMs},
        {4, 0x0032, 100, 100, 20, s.powerCycles + 3},
        {5, 0x0033, clampValue(100 - static_cast<long>(s.reallocated) / 8), 100, 10, s.reallocated},
        {7, 0x000F, 88, 60, 30, 0},
        {9, 0x0032, clampValue(100 - hours / 876), clampValue(100 - hours / 876), 0,
         s.powerOnHours},
        {10, 0x0013, 100, 100, 97, 0},
        {12, 0x0032, 100, 100, 20, s.powerCycles},
        {194, 0x0022, s.temperature, 53, 0, tempRaw},
        {197, 0x0012, clampValue(100 - static_cast<long>(s.pending)), 100, 0, s.pending},
        {198, 0x0010, clampValue(100 - static_cast<long>(s.offlineUncorrectable)), 100, 0,
         s.offlineUncorrectable},
        {199, 0x003E, 200, 200, 0, s.crcErrors},
    };
}

void seal(std::array<std::uint8_t, ss::kSize>& sec) {
    // Data structure revision, and the checksum byte that makes the sector sum to zero.
    bytes::put16(sec, ss::kRevision, 0x0010);
    // The revision is written first so the sum covers it. A sum of 0x37 gives a checksum of 0xC9,
    // and a sum of 0 gives 0x100, which truncates to 0.
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < ss::kChecksum; ++i) sum = static_cast<std::uint8_t>(sum + sec[i]);
    sec[ss::kChecksum] = static_cast<std::uint8_t>(0x100 - sum);
}

}  // namespace

std::array<std::uint8_t, ss::kSize> smartDataSector(const SmartState& s) {
    std::array<std::uint8_t, ss::kSize> sec{};
    std::size_t j = 0;
    for (const auto& a : attributes(s)) {
        const std::size_t off = ss::slot(j++);
        bytes::put8(sec, off + ss::kId, a.id);
        bytes::put16(sec, off + ss::kFlags, a.flags);
        bytes::put8(sec, off + ss::kCurrent, a.current);
        bytes::put8(sec, off + ss::kWorst, a.worst);
        // Raw values are written least significant byte first, and bytes above kRawSize are
        // dropped.
        for (std::size_t i = 0; i < ss::kRawSize; ++i)
            bytes::put8(sec, off + ss::kRaw + i, static_cast<std::uint8_t>(a.raw >> (8 * i)));
    }
    // Set before seal so the checksum includes it.
    bytes::put8(sec, ss::kOfflineStatus, 0x82);  // off-line data collection: completed
    seal(sec);
    return sec;
}

std::array<std::uint8_t, ss::kSize> smartThresholdSector(const SmartState& s) {
    std::array<std::uint8_t, ss::kSize> sec{};
    std::size_t j = 0;
    for (const auto& a : attributes(s)) {
        const std::size_t off = ss::slot(j++);
        bytes::put8(sec, off + ss::kId, a.id);
        bytes::put8(sec, off + ss::kThreshold, a.threshold);
    }
    seal(sec);
    return sec;
}

}  // namespace emu
