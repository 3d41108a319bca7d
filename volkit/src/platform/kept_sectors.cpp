// Kept copies of borrowed sectors: one small record file per (identity, LBA)
// in the state folder's sectors/ subfolder, replaced only by rename.
#include "platform/kept_sectors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "platform/state_folder.h"
#include "wire/le.h"

namespace volkit {

namespace {

using state_files::Bytes;

// Escaped identities longer than this are cut and hashed, so that a name with
// the LBA and suffix stays well inside NAME_MAX (255).
constexpr std::size_t kMaxEscapedName = 200;
// 180 escaped bytes, '~' and 16 hex digits make 197; '@', up to 10 LBA digits and ".sector" bring
// the longest name to 215.
constexpr std::size_t kCutEscapedName = 180;

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is folded in only then, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// 64-bit FNV-1a over the unescaped identity, used only in cut file names; two identities sharing a
// cut name are told apart by the identity stored in the record.
std::uint64_t fnv1a64(const std::string& text) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

// Only ASCII letters, digits, '.', '_' and '-' pass. '%', '@', '~' and '/' are all escaped, so '@'
// in a name is always the LBA separator and no path separator reaches the name.
bool plainByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

bool usableIdentity(const std::string& identity) {
    return !identity.empty() && identity.size() <= kMaxKeptIdentity;
}

// Lays out magic, version, identity length, LBA, sector size, the sector and the identity, then
// the CRC over all of them. For example, a 10-byte identity gives 542 bytes with the check word at
// 538.
Bytes buildRecord(const std::string& identity, std::uint32_t lba, const std::uint8_t* sector) {
    namespace r = kept_record;
    Bytes rec(r::recordSize(identity.size()));
    std::copy(std::begin(r::kMagic), std::end(r::kMagic), rec.begin() + r::kMagicOffset);
    le::store16(rec.data() + r::kVersionOffset, r::kVersion);
    le::store16(rec.data() + r::kIdentityLengthOffset, static_cast<std::uint16_t>(identity.size()));
    le::store32(rec.data() + r::kLbaOffset, lba);
    le::store32(rec.data() + r::kSectorSizeOffset, static_cast<std::uint32_t>(kKeptSectorSize));
    std::copy(sector, sector + kKeptSectorSize, rec.begin() + r::kSectorOffset);
    std::copy(identity.begin(), identity.end(), rec.begin() + r::kIdentityOffset);
    const std::size_t checkAt = r::kIdentityOffset + identity.size();
    le::store32(rec.data() + checkAt, crc32(std::span(rec).first(checkAt)));
    return rec;
}

// The sector of rec when rec is a whole record for (identity, lba).
std::optional<KeptSector> parseRecord(std::span<const std::uint8_t> rec,
                                      const std::string& identity, std::uint32_t lba) {
    namespace r = kept_record;
    // Anything shorter than the fixed fields cannot be a record, and this keeps the reads at fixed
    // offsets inside rec.
    if (rec.size() < r::kFixedBytes) return std::nullopt;
    if (!std::equal(std::begin(r::kMagic), std::end(r::kMagic), rec.begin() + r::kMagicOffset))
        return std::nullopt;
    const std::size_t idLength = le::u16(rec, r::kIdentityLengthOffset);
    // The size must match the stored length exactly, so trailing or missing bytes reject the file
    // before the check word is read at an offset the length decides.
    if (rec.size() != r::recordSize(idLength)) return std::nullopt;
    const std::size_t checkAt = r::kIdentityOffset + idLength;
    // The CRC is checked before any field is believed, so a torn or altered file ends here.
    if (le::u32(rec, checkAt) != crc32(rec.first(checkAt))) return std::nullopt;
    if (le::u16(rec, r::kVersionOffset) != r::kVersion) return std::nullopt;
    if (le::u32(rec, r::kSectorSizeOffset) != kKeptSectorSize) return std::nullopt;
    if (le::u32(rec, r::kLbaOffset) != lba) return std::nullopt;
    // Byte for byte: char may be signed, so no comparison through it.
    if (idLength != identity.size() ||
        std::memcmp(rec.data() + r::kIdentityOffset, identity.data(), idLength) != 0)
        return std::nullopt;
    KeptSector sector;
    std::copy_n(rec.begin() + r::kSectorOffset, kKeptSectorSize, sector.begin());
    return sector;
}

// The largest record file: anything larger is not a copy.
constexpr std::size_t kLargestRecord = kept_record::recordSize(kMaxKeptIdentity);

// The copies' folder, created when missing; empty when it cannot be had.
std::string sectorsFolder() {
    // Unlike findKeptSector, this creates the subfolder; only keepSector calls it.
    const std::string state = stateFolder();
    if (state.empty()) return {};
    std::string folder = state + "/" + kKeptSectorsFolder;
    return state_files::makeFolder(folder) ? folder : std::string();
}

}  // namespace

std::string keptSectorFileName(const std::string& identity, std::uint32_t lba) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(identity.size() * 3);
    for (const char ch : identity) {
        const auto c = static_cast<unsigned char>(ch);
        if (plainByte(c)) {
            name += ch;
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 0xF];
        }
    }
    // The cut may fall inside a %XX escape; the hash is taken over the whole unescaped identity,
    // not the 180 bytes kept.
    if (name.size() > kMaxEscapedName) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(fnv1a64(identity)));
        name.resize(kCutEscapedName);
        name += '~';
        name += hash;
    }
    name += '@';
    name += std::to_string(lba);
    name += ".sector";
    return name;
}

std::optional<KeptSector> findKeptSector(const std::string& identity, std::uint32_t lba) {
    // An empty or overlong identity never matches, by the same rule keepSector uses to refuse it.
    if (!usableIdentity(identity)) return std::nullopt;
    const std::string state = stateFolder();
    if (state.empty()) return std::nullopt;
    // Looking creates no sectors/ folder: without one there is nothing to find.
    const auto data = state_files::readSmallFile(
        state + "/" + kKeptSectorsFolder + "/" + keptSectorFileName(identity, lba), kLargestRecord);
    if (!data) return std::nullopt;
    return parseRecord(*data, identity, lba);
}

std::vector<std::uint32_t> keptSectorLbas(const std::string& identity) {
    std::vector<std::uint32_t> lbas;
    if (!usableIdentity(identity)) return lbas;
    const std::string state = stateFolder();
    if (state.empty()) return lbas;
    // The prefix is the escaped identity up to and including '@'. The identity's own '@' bytes are
    // escaped, so the last '@' is the separator.
    std::string prefix = keptSectorFileName(identity, 0);
    prefix.resize(prefix.rfind('@') + 1);
    const std::string suffix = ".sector";
    for (const std::string& name : state_files::folderEntries(state + "/" + kKeptSectorsFolder)) {
        // Requires at least one character between prefix and suffix.
        if (name.size() <= prefix.size() + suffix.size() ||
            name.compare(0, prefix.size(), prefix) ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix))
            continue;
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // At most 10 digits keep stoull from overflowing and throwing; values above UINT32_MAX are
        // dropped below.
        if (digits.empty() || digits.size() > 10 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const unsigned long long lba = std::stoull(digits);
        // Each candidate is read and checked in full, so files that fail parsing, or that belong
        // to another identity sharing a cut name, are left out.
        if (lba <= UINT32_MAX && findKeptSector(identity, static_cast<std::uint32_t>(lba)))
            lbas.push_back(static_cast<std::uint32_t>(lba));
    }
    return lbas;
}

KeepResult keepSector(const std::string& identity, std::uint32_t lba, const std::uint8_t* sector) {
    if (!sector || !usableIdentity(identity)) return KeepResult::Failed;
    const std::string folder = sectorsFolder();
    if (folder.empty()) return KeepResult::Failed;
    const std::string name = keptSectorFileName(identity, lba);
    const Bytes record = buildRecord(identity, lba, sector);
    // The steady refresh: the same sector again costs one read and no sync.
    if (const auto old = state_files::readSmallFile(folder + "/" + name, kLargestRecord);
        old && *old == record)
        return KeepResult::AlreadyKept;
    return state_files::replaceFile(folder, name, record) ? KeepResult::Written
                                                          : KeepResult::Failed;
}

// An AlreadyKept refresh adds nothing to this count.
std::uint64_t keptSectorSyncs() { return state_files::syncCount(); }

}  // namespace volkit
