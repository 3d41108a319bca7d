// The lock-sector choice over the first sectors of a drive: MBR, GPT header
// and entry array, Apple partition map, whole-disk file systems. The input
// is the drive's first sectors (the rest reads as zeros); its first byte
// picks the drive's size. The choice reads and never writes, and gives 0 or
// a sector above the tables.
#include "transport/lock_sector.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/drive.h"

namespace {

class InputDrive final : public volkit::Drive {
public:
    InputDrive(const std::uint8_t* data, std::size_t size, std::uint64_t bytes)
        : data_(data), size_(size), bytes_(bytes) {}
    bool read(std::uint64_t off, void* buf, std::size_t n) override {
        if (off > bytes_ || n > bytes_ - off) return false;
        auto* out = static_cast<std::uint8_t*>(buf);
        std::memset(out, 0, n);
        if (off < size_) std::memcpy(out, data_ + off, std::min<std::uint64_t>(n, size_ - off));
        return true;
    }
    bool write(std::uint64_t, const void*, std::size_t) override {
        std::abort();  // choosing the sector must not touch the disk
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // From one sector up to 2 TiB: small drives put tables past the end.
    const std::uint64_t sectors = std::uint64_t{1} << (data[0] % 33);
    InputDrive drive(data + 1, size - 1, sectors * 512);
    const std::uint32_t lba = volkit::findLockSector(drive);
    if (lba != 0 && lba <= volkit::kLowestLockCandidate) std::abort();
    return 0;
}
