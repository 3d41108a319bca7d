/*
 * Writes GPT and Apple partition map structures straight into a MemDisk's sector map and returns
 * the LBA ranges they claim. Crc32 steps one bit at a time, but it jumps across an absent sector
 * with four table lookups, so a large, mostly empty entry array stays cheap to check. writeGpt
 * must write every entry before it reads the array back for its CRC, and must store that CRC
 * before sealGptHeader covers the header.
 */
#include "partition_tables.h"

#include <array>
#include <fstream>
#include <stdexcept>

#include "wire/le.h"

namespace volkit::test {
namespace {

// The polynomial is in bit-reversed form, since stepBits shifts the register right, low bit first.
constexpr std::uint32_t kPoly = 0xEDB88320u;
constexpr std::size_t kSectorBytes = 512;

std::uint32_t stepBits(std::uint32_t reg, std::uint8_t byte) {
    reg ^= byte;
    for (int b = 0; b < 8; ++b) reg = (reg & 1) ? (reg >> 1) ^ kPoly : reg >> 1;
    return reg;
}

// The register after a zero sector is linear in the register before: a
// table per register byte gives it.
using ZeroTables = std::array<std::array<std::uint32_t, 256>, 4>;
// A zero-byte step is a shift and a conditional XOR. So the register after 512 zeros is the XOR of
// what each register byte alone becomes, and z[k][b] holds that for value b in byte position k.
// The tables are built once, on first use.
const ZeroTables& zeroTables() {
    static const ZeroTables t = [] {
        ZeroTables z{};
        for (int k = 0; k < 4; ++k)
            for (std::uint32_t b = 0; b < 256; ++b) {
                std::uint32_t reg = b << (8 * k);
                for (std::size_t i = 0; i < kSectorBytes; ++i) reg = stepBits(reg, 0);
                z[k][b] = reg;
            }
        return z;
    }();
    return t;
}

void store64(std::uint8_t* p, std::uint64_t v) {
    le::store32(p, static_cast<std::uint32_t>(v));
    le::store32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

void storeBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void storeBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

Sector& sectorAt(MemDisk& disk, std::uint64_t lba) {
    Sector& s = disk.data[lba];
    // operator[] inserts an empty vector for a new LBA. Sizing it to 512 zeros lets callers index
    // it, while a sector already stored keeps its bytes.
    if (s.empty()) s.assign(kSectorBytes, 0);
    return s;
}

// CRC of `bytes` bytes of the disk from lba on, absent sectors as zeros.
std::uint32_t crcOfDisk(const MemDisk& disk, std::uint64_t lba, std::uint64_t bytes) {
    Crc32 crc;
    for (std::uint64_t done = 0; done < bytes; done += kSectorBytes, ++lba) {
        // The last step may cover only part of a sector: 5 entries of 128 bytes are 640 bytes,
        // taken as 512 from lba and 128 from lba + 1. A whole absent sector takes the table jump,
        // and a partial one is fed byte by byte.
        const std::uint64_t n = std::min<std::uint64_t>(kSectorBytes, bytes - done);
        auto it = disk.data.find(lba);
        if (it != disk.data.end()) {
            crc.update(it->second.data(), n);
        } else if (n == kSectorBytes) {
            crc.zeroSectors(1);
        } else {
            const Sector zeros(kSectorBytes, 0);
            crc.update(zeros.data(), n);
        }
    }
    return crc.value();
}

}  // namespace

void Crc32::update(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) reg_ = stepBits(reg_, data[i]);
}

void Crc32::zeroSectors(std::uint64_t count) {
    const ZeroTables& z = zeroTables();
    for (std::uint64_t i = 0; i < count; ++i)
        reg_ = z[0][reg_ & 0xFF] ^ z[1][(reg_ >> 8) & 0xFF] ^ z[2][(reg_ >> 16) & 0xFF] ^
               z[3][reg_ >> 24];
}

bool anyHolds(const std::vector<LbaRange>& ranges, std::uint64_t lba) {
    for (const LbaRange& r : ranges)
        if (r.holds(lba)) return true;
    return false;
}

void protectiveMbr(MemDisk& disk) {
    Sector mbr(kSectorBytes, 0);
    mbr[446] = 0x00;
    mbr[450] = 0xEE;
    mbr[454] = 0x01;
    // Entry 0 sits at 446, with its type at 450, starting LBA 1 at 454, and a count of 0xFFFFFFFF,
    // the largest 32-bit value, at 458.
    le::store32(mbr.data() + 446 + 12, 0xFFFFFFFF);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    disk.data[0] = mbr;
}

std::vector<LbaRange> writeGpt(MemDisk& disk, const GptLayout& g) {
    protectiveMbr(disk);
    std::vector<LbaRange> used{{0, 1}};
    for (std::size_t k = 0; k < g.parts.size(); ++k) {
        if (g.parts[k].start == 0 && g.parts[k].end == 0) continue;  // a blank entry
        // Entry k begins k * entrySize bytes into the array and may end in the next sector. With
        // entrySize 384, entry 1 covers bytes 384-767, which are sectors entryLba and entryLba +
        // 1, the range pushed below.
        const std::uint64_t at = k * std::uint64_t{g.entrySize};
        const std::uint64_t first = g.entryLba + at / kSectorBytes;
        for (std::uint64_t i = 0; i < g.entrySize; ++i) {
            std::uint8_t byte = 0;
            if (i == 0) byte = 0xAF;  // a type GUID byte: the entry is in use
            if (i >= 32 && i < 40)
                byte = static_cast<std::uint8_t>(g.parts[k].start >> (8 * (i - 32)));
            if (i >= 40 && i < 48)
                byte = static_cast<std::uint8_t>(g.parts[k].end >> (8 * (i - 40)));
            // Zero bytes are skipped, so sectorAt creates a sector only where a nonzero byte
            // falls.
            if (byte)
                sectorAt(disk, g.entryLba + (at + i) / kSectorBytes)[(at + i) % kSectorBytes] =
                    byte;
        }
        used.push_back({first, g.entryLba + (at + g.entrySize - 1) / kSectorBytes});
        used.push_back({g.parts[k].start, g.parts[k].end});
    }

    Sector hdr(kSectorBytes, 0);
    std::memcpy(hdr.data(), "EFI PART", 8);
    le::store32(hdr.data() + 8, 0x00010000);
    le::store32(hdr.data() + 12, 92);
    store64(hdr.data() + 24, 1);
    // The backup header goes at the last LBA and the last usable LBA 34 before the end: a
    // 65536-sector disk gets 65535 and 65502.
    store64(hdr.data() + 32, disk.sectors - 1);
    store64(hdr.data() + 40, g.firstUsable);
    store64(hdr.data() + 48, disk.sectors - 34);
    store64(hdr.data() + 72, g.entryLba);
    le::store32(hdr.data() + 80, g.entries);
    le::store32(hdr.data() + 84, g.entrySize);
    const std::uint64_t arrayBytes = std::uint64_t{g.entries} * g.entrySize;
    const std::uint64_t arraySectors = (arrayBytes + kSectorBytes - 1) / kSectorBytes;
    // The array CRC is read back from the disk, so it covers whatever all the array sectors hold.
    // With the defaults, 2 + 32 sectors must not pass disk.sectors.
    if (g.entryLba + arraySectors <= disk.sectors)
        le::store32(hdr.data() + 88, crcOfDisk(disk, g.entryLba, arrayBytes));
    // The header is sealed after field 88 is set, since the header CRC covers that field.
    sealGptHeader(hdr);
    disk.data[1] = hdr;
    return used;
}

void sealGptHeader(Sector& header) {
    const std::uint32_t size = le::load32(header.data() + 12);
    if (size > header.size()) throw std::invalid_argument("GPT header size past its sector");
    // The CRC field stays zero while the CRC is computed over the header's own size (bytes 12-15),
    // and is then replaced by the result.
    le::store32(header.data() + 16, 0);
    Crc32 crc;
    crc.update(header.data(), size);
    le::store32(header.data() + 16, crc.value());
}

void sealGptHeaderOf(const std::string& imagePath) {
    std::fstream f(imagePath, std::ios::in | std::ios::out | std::ios::binary);
    Sector hdr(kSectorBytes);
    f.seekg(kSectorBytes);
    // Sector 1 starts at byte 512. A failure to open, read or write leaves the stream failed, and
    // the check after the write then throws.
    f.read(reinterpret_cast<char*>(hdr.data()), kSectorBytes);
    sealGptHeader(hdr);
    f.seekp(kSectorBytes);
    f.write(reinterpret_cast<const char*>(hdr.data()), kSectorBytes);
    if (!f) throw std::runtime_error("cannot seal the GPT header of " + imagePath);
}

std::vector<LbaRange> writeAppleMap(MemDisk& disk, const AppleLayout& a) {
    // This is the number of disk sectors per map block, at least 1: a blockSize of 2048 gives 4,
    // and map entries then land at LBAs 4, 8, ...
    const std::uint64_t per = a.blockSize / kSectorBytes == 0 ? 1 : a.blockSize / kSectorBytes;
    Sector& ddm = sectorAt(disk, 0);
    ddm[0] = 'E';
    ddm[1] = 'R';
    storeBe16(ddm.data() + 2, a.blockSize);
    storeBe32(ddm.data() + 4, static_cast<std::uint32_t>(disk.sectors / per));
    storeBe16(ddm.data() + 16, static_cast<std::uint16_t>(a.drivers.size()));
    std::vector<LbaRange> used{{0, 0}};
    for (std::size_t i = 0; i < a.drivers.size(); ++i) {
        storeBe32(ddm.data() + 18 + 8 * i, a.drivers[i].start);
        storeBe16(ddm.data() + 22 + 8 * i, a.drivers[i].blocks);
        storeBe16(ddm.data() + 24 + 8 * i, 1);
        if (a.drivers[i].blocks)
            used.push_back(
                {a.drivers[i].start * per, a.drivers[i].start * per + a.drivers[i].blocks - 1});
    }
    for (std::size_t k = 0; k < a.parts.size(); ++k) {
        const ApplePart& p = a.parts[k];
        const std::uint64_t lba = (k + 1) * per;
        Sector& e = sectorAt(disk, lba);
        e[0] = 'P';
        e[1] = 'M';
        storeBe32(e.data() + 4, static_cast<std::uint32_t>(a.parts.size()));
        storeBe32(e.data() + 8, p.start);
        storeBe32(e.data() + 12, p.blocks);
        std::memcpy(e.data() + 48, p.type.data(), std::min<std::size_t>(p.type.size(), 31));
        // Only the first sector of each entry's block is claimed.
        used.push_back({lba, lba});
        if (p.type != "Apple_partition_map" && p.type != "Apple_Free" && p.blocks)
            used.push_back({p.start * per, (std::uint64_t{p.start} + p.blocks) * per - 1});
    }
    return used;
}

}  // namespace volkit::test
