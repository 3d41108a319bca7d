// The disk record (80 bytes) of one SATA port, five of them in the answer
// to the all-ports status command. Text fields are in ATA order. Names
// follow the library's SataEntry where it reads the field.
#pragma once

#include <cstddef>

#include "wire/le.h"

namespace volkit::diskrec {

inline constexpr std::size_t kSize = 80;

inline constexpr std::size_t kModel = 0;  // ModelName
inline constexpr std::size_t kModelSize = 40;
inline constexpr std::size_t kSerial = 40;  // SerialNum
inline constexpr std::size_t kSerialSize = 20;
inline constexpr std::size_t kDiskSize = 60;  // u32, 32 MiB units
inline constexpr std::size_t kPort = 64;      // u8: the SATA port number
inline constexpr std::size_t kPages = 65;     // kPageCount pages, kPageStride apart
inline constexpr std::size_t kPageStride = 4;
inline constexpr std::size_t kPageCount = 2;
inline constexpr std::size_t kPortState = 72;  // u8: 0 no disk, 1 free, 2 holds pages
inline constexpr std::size_t kAttrA = 73;      // DiskAttrA: link speed generation
inline constexpr std::size_t kAttrC = 74;      // DiskAttrC
inline constexpr std::size_t kFlagsLow = 75;   // DiskFlags bits 0-5: S.M.A.R.T., queueing
inline constexpr std::size_t kDiskBit = 76;    // bit 0: the disk was identified
inline constexpr std::size_t kFlagsHigh = 77;  // DiskFlags from bit 6
inline constexpr std::size_t kAttrB = 78;      // u16 DiskAttrB

// Within one page, each a byte: PageNKind, PageNRaidIndex, PageNMemberIndex.
inline constexpr std::size_t kPageKind = 0;
inline constexpr std::size_t kPageRaidIndex = 1;
inline constexpr std::size_t kPageMemberIndex = 2;

constexpr std::size_t page(std::size_t n) { return kPages + kPageStride * n; }

static_assert(le::fits(kModel, kModelSize, kSerial));
static_assert(le::fits(kSerial, kSerialSize, kDiskSize));
static_assert(le::fits(kDiskSize, 4, kPort));
static_assert(kPort < kPages);
// The last page's stride runs into the port state; its fields do not.
static_assert(page(kPageCount - 1) + kPageMemberIndex < kPortState);
static_assert(le::fits(kAttrB, 2, kSize));

}  // namespace volkit::diskrec
