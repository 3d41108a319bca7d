/*
 * Builds raw disk images as byte buffers and moves them to and from files. distinctSectors fills a
 * buffer, and putMbrWithEmbeddedLoader and putGpt then overwrite only its first sectors.
 * changedSectors compares a buffer read back by readSectors with one written by writeSectors. Both
 * I/O loops retry on EINTR and stop at a zero-byte transfer.
 */
#include "sector_images.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "mem_drive.h"
#include "partition_tables.h"
#include "transport/transport.h"
#include "wire/le.h"

namespace volkit::test {
namespace {

constexpr std::uint64_t kGptFirstUsable = 34;
constexpr std::uint32_t kMbrPartitionStart = 2048;

void copySector(Bytes& data, std::uint64_t lba, const Sector& s) {
    std::copy(s.begin(), s.end(), data.begin() + static_cast<std::ptrdiff_t>(lba * kImageSector));
}

}  // namespace

Bytes distinctSectors(std::uint64_t sectors, std::uint32_t tag, std::uint64_t seed) {
    Bytes out(sectors * kImageSector);
    // The tag goes in the seed's high half, so different tags draw different streams from one
    // seed.
    std::mt19937_64 rng(seed ^ (std::uint64_t{tag} << 32));
    for (std::uint64_t lba = 0; lba < sectors; ++lba) {
        std::uint8_t* s = out.data() + lba * kImageSector;
        for (std::size_t i = 0; i < kImageSector; i += 8) {
            const std::uint64_t r = rng();
            for (int b = 0; b < 8; ++b) s[i + b] = static_cast<std::uint8_t>(r >> (8 * b));
        }
        // These overwrite the first 8 random bytes, and the LBA is kept as its low 32 bits.
        le::store32(s, tag);
        le::store32(s + 4, static_cast<std::uint32_t>(lba));
    }
    return out;
}

void putMbrWithEmbeddedLoader(Bytes& data) {
    const std::uint64_t sectors = data.size() / kImageSector;
    std::uint8_t* mbr = data.data();
    // Bytes 0-445 stay: boot code, disk signature.
    std::fill(mbr + 446, mbr + 510, 0);
    // With bytes 446-509 cleared, entry 0 is the table's only partition.
    std::uint8_t* entry = mbr + 446;
    entry[0] = 0x80;  // active
    entry[4] = 0x83;
    le::store32(entry + 8, kMbrPartitionStart);
    // The partition runs to the end of the image: 32768 sectors give a size of 30720.
    le::store32(entry + 12, static_cast<std::uint32_t>(sectors - kMbrPartitionStart));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
}

void putGpt(Bytes& data, std::uint64_t firstLba) {
    MemDisk disk;
    disk.sectors = data.size() / kImageSector;
    GptLayout g;
    g.firstUsable = kGptFirstUsable;
    // The partition ends at sectors - 34, the last usable LBA writeGpt records: 32768 sectors give
    // 32734.
    g.parts = {{firstLba, disk.sectors - kGptFirstUsable}};
    writeGpt(disk, g);
    // MBR, header and the whole entry array, absent sectors as zeros.
    for (std::uint64_t lba = 0; lba < kGptFirstUsable; ++lba)
        copySector(data, lba, disk.sector(lba));
}

std::vector<ChangedSector> changedSectors(const Bytes& now, const Bytes& original) {
    std::vector<ChangedSector> out;
    // A trailing partial sector is not compared.
    const std::size_t common = std::min(now.size(), original.size()) / kImageSector;
    for (std::size_t lba = 0; lba < common; ++lba) {
        const std::uint8_t* a = now.data() + lba * kImageSector;
        const std::uint8_t* b = original.data() + lba * kImageSector;
        if (std::equal(a, a + kImageSector, b)) continue;
        // The footprint classifies the sector's current bytes against the default vendor ID.
        out.push_back({lba, wire::footprintOf(a, kDefaultVendorID)});
    }
    // One entry marks the length change, at the last common sector, or at 0 when there is none.
    if (now.size() != original.size())
        out.push_back({common == 0 ? 0 : common - 1, wire::Footprint::None});
    return out;
}

Bytes readSectors(const std::string& path, std::uint64_t sectors) {
    Bytes out(sectors * kImageSector);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error stops the loop, and the buffer is trimmed to the bytes read; a
        // failed open gives an empty buffer.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

bool writeSectors(const std::string& path, const Bytes& bytes) {
    // There is no O_CREAT or O_TRUNC, so the file must exist and keeps its length.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // fsync runs even after a short write, so close is always reached. The result is true only
    // when the write completes in full and fsync and close both succeed.
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced && done == bytes.size();
}

}  // namespace volkit::test
