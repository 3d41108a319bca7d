// Kept copies of borrowed sectors. Before the library first writes to a
// sector it borrows, the sector's true content goes to stable storage under
// the drive's identity and the LBA, so that a run after a crash or power cut
// can put it back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace volkit {

inline constexpr std::size_t kKeptSectorSize = 512;
using KeptSector = std::array<std::uint8_t, kKeptSectorSize>;

// The copy kept for (identity, lba), read from stable storage now: another
// process may have replaced it. nullopt when there is none, it fails its
// check word, or it records another identity or LBA than the ones asked for.
std::optional<KeptSector> findKeptSector(const std::string& identity, std::uint32_t lba);

// The LBAs of every copy kept for the identity, in no particular order.
std::vector<std::uint32_t> keptSectorLbas(const std::string& identity);

enum class KeepResult { AlreadyKept, Written, Failed };

// Makes sector (kKeptSectorSize bytes) the copy kept for (identity, lba).
// When an equal copy is kept, nothing is written. Otherwise the record goes
// to a temporary file in the same folder, is synced, renamed over the old
// one, and the folder is synced: after Written a power cut cannot lose it.
// Failed when the state folder cannot be used, the identity is empty or
// longer than kMaxKeptIdentity, or any step fails; no partial record is left
// under the final name then, and a copy kept before stays whole.
KeepResult keepSector(const std::string& identity, std::uint32_t lba, const std::uint8_t* sector);

// fsync calls made for kept copies since the process started, the ones that
// create the state folder included. A refresh that keeps an equal copy
// leaves it unchanged.
std::uint64_t keptSectorSyncs();

// The copies' subfolder of the state folder.
inline constexpr char kKeptSectorsFolder[] = "sectors";
inline constexpr std::size_t kMaxKeptIdentity = 4096;

// File name of the copy for (identity, lba): the identity with every byte
// outside [A-Za-z0-9._-] written %XX, then '@', the LBA in decimal and
// ".sector". An escaped identity too long for a file name is cut and ends in
// '~' and a hash of the whole; the record inside tells such names apart.
std::string keptSectorFileName(const std::string& identity, std::uint32_t lba);

// The record in a copy's file, all numbers little-endian. The check word is
// the reflected CRC-32 (polynomial 0xEDB88320, all-ones start and final XOR)
// over every byte before it.
namespace kept_record {
inline constexpr std::uint8_t kMagic[4] = {'V', 'K', 'S', 'C'};
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kVersionOffset = 4;         // u16
inline constexpr std::size_t kIdentityLengthOffset = 6;  // u16
inline constexpr std::size_t kLbaOffset = 8;             // u32
inline constexpr std::size_t kSectorSizeOffset = 12;     // u32, kKeptSectorSize
inline constexpr std::size_t kSectorOffset = 16;
inline constexpr std::size_t kIdentityOffset = kSectorOffset + kKeptSectorSize;
// The check word follows the identity.
inline constexpr std::size_t kCheckBytes = 4;
inline constexpr std::size_t kFixedBytes = kIdentityOffset + kCheckBytes;

static_assert(kVersionOffset == kMagicOffset + sizeof kMagic);
static_assert(kIdentityLengthOffset == kVersionOffset + 2);
static_assert(kLbaOffset == kIdentityLengthOffset + 2);
static_assert(kSectorSizeOffset == kLbaOffset + 4);
static_assert(kSectorOffset == kSectorSizeOffset + 4);
static_assert(kIdentityOffset == 528);
static_assert(kMaxKeptIdentity <= 0xFFFF, "the length is a u16");

inline constexpr std::size_t recordSize(std::size_t identityLength) {
    return kFixedBytes + identityLength;
}
}  // namespace kept_record

}  // namespace volkit
