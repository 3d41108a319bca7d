// The SATA port record (388 bytes): one disk with its two pages, each
// naming the array it gives a segment to. Text fields are in ATA order.
// Names follow the library's SataEntry where it reads the field.
#pragma once

#include <cstddef>

#include "wire/le.h"

namespace volkit::sataport {

inline constexpr std::size_t kSize = 388;

inline constexpr std::size_t kPort = 0;       // u8: the SATA port number
inline constexpr std::size_t kPortState = 1;  // u8, as in the disk record
inline constexpr std::size_t kModel = 4;
inline constexpr std::size_t kModelSize = 40;
inline constexpr std::size_t kSerial = 44;
inline constexpr std::size_t kSerialSize = 20;
inline constexpr std::size_t kDiskSize = 64;     // u32, 32 MiB units
inline constexpr std::size_t kFirmwareRev = 68;  // FirmwareRev
inline constexpr std::size_t kFirmwareRevSize = 8;
inline constexpr std::size_t kPages = 132;  // kPageCount pages of kPageStride
inline constexpr std::size_t kPageStride = 128;
inline constexpr std::size_t kPageCount = 2;

// Within one page.
inline constexpr std::size_t kRaidName = 0;  // PageNRaidName
inline constexpr std::size_t kRaidNameSize = 40;
inline constexpr std::size_t kRaidSerial = 40;  // PageNRaidSerial
inline constexpr std::size_t kRaidSerialSize = 20;
inline constexpr std::size_t kUsed = 66;     // bit 0: PageNUsed
inline constexpr std::size_t kSegBase = 72;  // u32: PageNExtent[0]
inline constexpr std::size_t kSegSize = 76;  // u32: PageNExtent[1]

constexpr std::size_t page(std::size_t n) { return kPages + kPageStride * n; }

static_assert(le::fits(kModel, kModelSize, kSerial));
static_assert(le::fits(kSerial, kSerialSize, kDiskSize));
static_assert(le::fits(kDiskSize, 4, kFirmwareRev));
static_assert(le::fits(kFirmwareRev, kFirmwareRevSize, kPages));
static_assert(le::fits(kRaidName, kRaidNameSize, kRaidSerial));
static_assert(le::fits(kRaidSerial, kRaidSerialSize, kUsed));
static_assert(le::fits(kSegSize, 4, kPageStride));
static_assert(page(kPageCount) == kSize);

}  // namespace volkit::sataport
