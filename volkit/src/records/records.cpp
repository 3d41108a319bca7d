/*
 * Turns the controller's raw payload blocks into the library's records. fillSataEntry combines a
 * port's disk record and port record into a SataEntry, fillRaidEntry decodes a RAID port record
 * into a RaidEntry, and fillChipFields copies chip identity into a CtrlInfo. Each reads fixed
 * offsets from the wire layouts and passes text fields through swapString. The static_asserts tie
 * spans and field sizes to those layouts, so a layout that no longer fits fails to compile.
 */
#include "records/records.h"

#include <cstring>

#include "wire/chip_info_layout.h"
#include "wire/disk_record_layout.h"
#include "wire/le.h"
#include "wire/raid_port_layout.h"
#include "wire/sata_port_layout.h"

namespace volkit {

// Each pair of source bytes is written exchanged: with n = 41, 20 pairs read src[0..39] and
// dst[40] is the NUL. For even n the memset covers the byte after the last pair: n = 8 gives 3
// pairs, with zeros in dst[6] and dst[7].
void swapString(const std::uint8_t* src, char* dst, std::size_t n) {
    if (n == 0) return;
    // A longer field is treated as 60 bytes, so dst bytes past the 60th are left as they were.
    if (n > 60) n = 60;
    std::memset(dst, 0, n);
    const std::size_t pairs = (n - 1) / 2;
    for (std::size_t i = 0; i < pairs; ++i) {
        dst[2 * i] = static_cast<char>(src[2 * i + 1]);
        dst[2 * i + 1] = static_cast<char>(src[2 * i]);
    }
    dst[n - 1] = '\0';
}

// Checked from the highest bit down, so the first match wins: 0x48 gives 1 and 0x0C gives 4, while
// bits 0x80, 0x02 and 0x01 alone give 0.
std::uint8_t decodeRebuildPriority(std::uint8_t bits) {
    if (bits & 0x40) return 1;
    if (bits & 0x20) return 2;
    if (bits & 0x10) return 3;
    if (bits & 0x08) return 4;
    if (bits & 0x04) return 5;
    return 0;
}

// The fixed-size spans of records.h are the layouts' blocks.
static_assert(diskrec::kSize == kDiskRecordSize);
static_assert(sataport::kSize == kSataPortRecordSize);
static_assert(raidport::kSize == kRaidPortRecordSize);
static_assert(chipinfo::kSize == kChipInfoSize);
// swapString fills n - 1 characters from as many field bytes.
static_assert(sizeof(SataEntry::ModelName) - 1 <= diskrec::kModelSize);
static_assert(sizeof(SataEntry::SerialNum) - 1 <= diskrec::kSerialSize);
static_assert(sizeof(SataEntry::FirmwareRev) - 1 <= sataport::kFirmwareRevSize);
static_assert(sizeof(SataEntry::Page0RaidName) - 1 <= sataport::kRaidNameSize);
static_assert(sizeof(SataEntry::Page0RaidSerial) - 1 <= sataport::kRaidSerialSize);
static_assert(sizeof(RaidEntry::ModelName) - 1 <= raidport::kModelSize);
static_assert(sizeof(RaidEntry::SerialNum) - 1 <= raidport::kSerialSize);
// The password is copied raw with memcpy, not through swapString, so the sizes must match exactly.
static_assert(sizeof(RaidEntry::Password) == raidport::kPasswordSize);
// fillRaidEntry fills every member slot, so Member must hold exactly one entry per layout slot.
static_assert(sizeof(RaidEntry::Member) / sizeof(MemberEntry) == raidport::kMemberSlots);
static_assert(sizeof(CtrlInfo::ChipSignature) == chipinfo::kSignatureSize);

void fillSataEntry(SataEntry& e, std::span<const std::uint8_t, kDiskRecordSize> disk,
                   std::span<const std::uint8_t, kSataPortRecordSize> port) {
    namespace dr = diskrec;
    namespace sp = sataport;
    // Zeroing first leaves every byte not written below, padding included, at 0.
    std::memset(&e, 0, sizeof e);
    const std::uint8_t* d = disk.data();
    const std::uint8_t* p = port.data();
    const std::uint8_t* page0 = d + dr::page(0);
    const std::uint8_t* page1 = d + dr::page(1);
    const std::uint8_t* port0 = p + sp::page(0);
    const std::uint8_t* port1 = p + sp::page(1);
    swapString(d + dr::kModel, e.ModelName, sizeof e.ModelName);
    swapString(d + dr::kSerial, e.SerialNum, sizeof e.SerialNum);
    swapString(p + sp::kFirmwareRev, e.FirmwareRev, sizeof e.FirmwareRev);
    e.DiskBit = d[dr::kDiskBit] & 1;
    e.DiskAttrA = d[dr::kAttrA];
    e.DiskSize = le::load32(d + dr::kDiskSize);
    e.DiskAttrB = le::load16(d + dr::kAttrB);
    e.PortState = d[dr::kPortState];
    e.DiskAttrC = d[dr::kAttrC];
    e.Page0Kind = page0[dr::kPageKind];
    e.Page0RaidIndex = page0[dr::kPageRaidIndex];
    e.Page0MemberIndex = page0[dr::kPageMemberIndex];
    e.Page1Kind = page1[dr::kPageKind];
    e.Page1RaidIndex = page1[dr::kPageRaidIndex];
    e.Page1MemberIndex = page1[dr::kPageMemberIndex];
    swapString(port0 + sp::kRaidName, e.Page0RaidName, sizeof e.Page0RaidName);
    swapString(port0 + sp::kRaidSerial, e.Page0RaidSerial, sizeof e.Page0RaidSerial);
    swapString(port1 + sp::kRaidName, e.Page1RaidName, sizeof e.Page1RaidName);
    swapString(port1 + sp::kRaidSerial, e.Page1RaidSerial, sizeof e.Page1RaidSerial);
    e.Page0Extent[0] = le::load32(port0 + sp::kSegBase);
    e.Page0Extent[1] = le::load32(port0 + sp::kSegSize);
    e.Page1Extent[0] = le::load32(port1 + sp::kSegBase);
    e.Page1Extent[1] = le::load32(port1 + sp::kSegSize);
    e.Page0Used = port0[sp::kUsed] & 1;
    e.Page1Used = port1[sp::kUsed] & 1;
    // Six low bits come from one byte and the other byte sits above them: low 0xFF and high 0x03
    // give 0x3F | 0xC0 = 0x00FF.
    e.DiskFlags = static_cast<std::uint16_t>((d[dr::kFlagsLow] & 0x3F) | (d[dr::kFlagsHigh] << 6));
}

void fillRaidEntry(RaidEntry& e, std::span<const std::uint8_t, kRaidPortRecordSize> raid) {
    namespace rp = raidport;
    std::memset(&e, 0, sizeof e);
    const std::uint8_t* r = raid.data();
    const std::uint16_t flags = le::load16(r + rp::kFlags);
    swapString(r + rp::kModel, e.ModelName, sizeof e.ModelName);
    swapString(r + rp::kSerial, e.SerialNum, sizeof e.SerialNum);
    e.RaidBit = flags & 1;
    e.RaidAttrA = r[rp::kAttrA];
    e.Capacity = le::load32(r + rp::kCapacity);
    e.RaidAttrB = le::load16(r + rp::kAttrB);
    e.RaidState = r[rp::kRaidState];
    e.RaidAttrC = r[rp::kAttrC];
    const std::uint8_t status = r[rp::kStatus];
    // Status 2 becomes 5 only when flag bits 0x80 and 0x20 are both set: flags 0x00A0 give 5 and
    // flags 0x0080 leave 2. Every other status passes through unchanged.
    e.RaidStatus = (status == 2 && (flags & 0x80) && (flags & 0x20)) ? 5 : status;
    e.RaidLevel = r[rp::kLevel];
    std::memcpy(e.Password, r + rp::kPassword, sizeof e.Password);
    e.RaidAttrD = r[rp::kAttrD];
    e.RebuildTarget = r[rp::kRebuildTarget];
    e.RebuildProgress = le::load32(r + rp::kRebuildProgress);
    e.RaidAttrF = le::load16(r + rp::kAttrF);
    e.RebuildPriority = decodeRebuildPriority(r[rp::kRebuildPriority]);
    e.StandbyTimer = le::load16(r + rp::kStandbyTimer);
    e.MemberCount = r[rp::kMemberCount];
    // All slots are copied whatever MemberCount says, so slots past the count keep the record's
    // bytes.
    for (std::size_t m = 0; m < rp::kMemberSlots; ++m) {
        const std::uint8_t* b = r + rp::member(m);
        MemberEntry& me = e.Member[m];
        me.MemberAttrA = b[rp::kMemberAttrA];
        me.MemberAttrB = b[rp::kMemberAttrB];
        me.SataPage = b[rp::kSataPage];
        me.SataPort = b[rp::kSataPort];
        me.SegBase = le::load32(b + rp::kSegBase);
        me.SegSize = le::load32(b + rp::kSegSize);
    }
    // Any byte other than the marked value reads as 0.
    e.RaidMark = r[rp::kMark] == rp::kMarked ? 1 : 0;
    e.RaidAttrG = r[rp::kAttrG];
}

std::uint16_t chipIdOf(std::span<const std::uint8_t, kChipInfoSize> chip) {
    return le::load16(chip.data() + chipinfo::kChipId);
}

std::uint32_t serialOf(std::span<const std::uint8_t, kChipInfoSize> chip) {
    return le::load32(chip.data() + chipinfo::kSerial);
}

// Only these four fields are written; the rest of out keeps its contents.
void fillChipFields(CtrlInfo& out, std::span<const std::uint8_t, kChipInfoSize> chip) {
    out.ChipId = chipIdOf(chip);
    // The signature is stored with each bit inverted, so a block byte of 0x00 becomes 0xFF.
    for (std::size_t i = 0; i < chipinfo::kSignatureSize; ++i)
        out.ChipSignature[i] = static_cast<std::uint8_t>(chip[chipinfo::kSignature + i] ^ 0xFF);
    out.SerialNumber = serialOf(chip);
    out.BlankMark = chip[chipinfo::kBlankMark] == chipinfo::kBlank ? 1 : 0;
}

}  // namespace volkit
