#include "records/records.h"

#include <cstring>

#include "wire/le.h"

namespace volkit {

void swapString(const std::uint8_t* src, char* dst, std::size_t n) {
    if (n == 0) return;
    if (n > 60) n = 60;
    std::memset(dst, 0, n);
    const std::size_t pairs = (n - 1) / 2;
    for (std::size_t i = 0; i < pairs; ++i) {
        dst[2 * i] = static_cast<char>(src[2 * i + 1]);
        dst[2 * i + 1] = static_cast<char>(src[2 * i]);
    }
    dst[n - 1] = '\0';
}

std::uint8_t decodeRebuildPriority(std::uint8_t bits) {
    if (bits & 0x40) return 1;
    if (bits & 0x20) return 2;
    if (bits & 0x10) return 3;
    if (bits & 0x08) return 4;
    if (bits & 0x04) return 5;
    return 0;
}

void fillSataEntry(SataEntry& e, std::span<const std::uint8_t, kDiskRecordSize> disk,
                   std::span<const std::uint8_t, kSataPortRecordSize> port) {
    std::memset(&e, 0, sizeof e);
    const std::uint8_t* d = disk.data();
    const std::uint8_t* p = port.data();
    swapString(d + 0, e.ModelName, sizeof e.ModelName);
    swapString(d + 40, e.SerialNum, sizeof e.SerialNum);
    swapString(p + 68, e.FirmwareRev, sizeof e.FirmwareRev);
    e.DiskBit = d[76] & 1;
    e.DiskAttrA = d[73];
    e.DiskSize = le::load32(d + 60);
    e.DiskAttrB = le::load16(d + 78);
    e.PortState = d[72];
    e.DiskAttrC = d[74];
    e.Page0Kind = d[65];
    e.Page0RaidIndex = d[66];
    e.Page0MemberIndex = d[67];
    e.Page1Kind = d[69];
    e.Page1RaidIndex = d[70];
    e.Page1MemberIndex = d[71];
    swapString(p + 132, e.Page0RaidName, sizeof e.Page0RaidName);
    swapString(p + 172, e.Page0RaidSerial, sizeof e.Page0RaidSerial);
    swapString(p + 260, e.Page1RaidName, sizeof e.Page1RaidName);
    swapString(p + 300, e.Page1RaidSerial, sizeof e.Page1RaidSerial);
    e.Page0Extent[0] = le::load32(p + 204);
    e.Page0Extent[1] = le::load32(p + 208);
    e.Page1Extent[0] = le::load32(p + 332);
    e.Page1Extent[1] = le::load32(p + 336);
    e.Page0Used = p[198] & 1;
    e.Page1Used = p[326] & 1;
    e.DiskFlags = static_cast<std::uint16_t>((d[75] & 0x3F) | (d[77] << 6));
}

void fillRaidEntry(RaidEntry& e, std::span<const std::uint8_t, kRaidPortRecordSize> raid) {
    std::memset(&e, 0, sizeof e);
    const std::uint8_t* r = raid.data();
    const std::uint16_t flags = le::load16(r + 90);
    swapString(r + 4, e.ModelName, sizeof e.ModelName);
    swapString(r + 44, e.SerialNum, sizeof e.SerialNum);
    e.RaidBit = flags & 1;
    e.RaidAttrA = r[1];
    e.Capacity = le::load32(r + 64);
    e.RaidAttrB = le::load16(r + 2);
    e.RaidState = r[68];
    e.RaidAttrC = r[69];
    e.RaidStatus = (r[70] == 2 && (flags & 0x80) && (flags & 0x20)) ? 5 : r[70];
    e.RaidLevel = r[84];
    std::memcpy(e.Password, r + 124, sizeof e.Password);
    e.RaidAttrD = r[92];
    e.RebuildTarget = r[93];
    e.RebuildProgress = le::load32(r + 96);
    e.RaidAttrF = le::load16(r + 94);
    e.RebuildPriority = decodeRebuildPriority(r[101]);
    e.StandbyTimer = le::load16(r + 102);
    e.MemberCount = r[85];
    for (int m = 0; m < 5; ++m) {
        const std::uint8_t* b = r + 164 + 32 * m;
        MemberEntry& me = e.Member[m];
        me.MemberAttrA = b[0];
        me.MemberAttrB = b[4];
        me.SataPage = b[6];
        me.SataPort = b[7];
        me.SegBase = le::load32(b + 8);
        me.SegSize = le::load32(b + 12);
    }
    e.RaidMark = r[132] == 4 ? 1 : 0;
    e.RaidAttrG = r[133];
}

std::uint16_t chipIdOf(std::span<const std::uint8_t, kChipInfoSize> chip) {
    return le::load16(chip.data() + 494);
}

std::uint32_t serialOf(std::span<const std::uint8_t, kChipInfoSize> chip) {
    return le::load32(chip.data() + 160);
}

void fillChipFields(CtrlInfo& out, std::span<const std::uint8_t, kChipInfoSize> chip) {
    out.ChipId = chipIdOf(chip);
    for (int i = 0; i < 8; ++i)
        out.ChipSignature[i] = static_cast<std::uint8_t>(chip[148 + i] ^ 0xFF);
    out.SerialNumber = serialOf(chip);
    out.BlankMark = chip[164] == 0x20 ? 1 : 0;
}

}  // namespace volkit
