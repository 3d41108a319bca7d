// Filling the records from the controller's payload blocks.
#include "records/records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "wire/le.h"

using namespace volkit;

namespace {

// swapString exchanges each byte pair and writes the terminator at size-1. With 41 bytes it copies
// 40 from the 60-byte source and ends at index 40. Example: "BADC" becomes "ABCD", and trailing
// blanks are kept, not trimmed.
TEST(SwappedString, ExchangesEachPairAndTerminates) {
    std::uint8_t src[60];
    std::memset(src, 'Z', sizeof src);
    std::memcpy(src, "BADC", 4);
    char model[41];
    swapString(src, model, sizeof model);
    EXPECT_EQ(std::string(model, 4), "ABCD");
    EXPECT_EQ(model[40], '\0');
    EXPECT_EQ(std::strlen(model), 40u);

    const std::uint8_t fw[8] = {'2', '1', '4', '3', '6', '5', '8', '7'};
    char rev[9];
    swapString(fw, rev, sizeof rev);
    EXPECT_STREQ(rev, "12345678");

    const std::uint8_t blanks[4] = {' ', 'A', ' ', ' '};
    char padded[5];
    swapString(blanks, padded, sizeof padded);
    EXPECT_STREQ(padded, "A   ") << "trailing blanks stay";
}

// RAID port record status byte 70 and flags word 90. Status 2 becomes 5 only when both 0x80 and
// 0x20 are set in the flags, and 0x80 or 0x20 alone leave it at 2. Other statuses pass through
// unchanged. RaidBit is flag bit 0.
TEST(RaidEntry, StatusPriorityAndMembers) {
    struct Case {
        std::uint8_t status;
        std::uint16_t flags;
        std::uint8_t expected;
    } statuses[] = {{2, 0x00A0, 5}, {2, 0x0080, 2}, {2, 0x0020, 2}, {1, 0x00A0, 1}, {3, 0xFFFF, 3}};
    for (const Case& c : statuses) {
        std::array<std::uint8_t, kRaidPortRecordSize> r{};
        r[70] = c.status;
        le::store16(r.data() + 90, c.flags);
        RaidEntry e;
        fillRaidEntry(e, r);
        EXPECT_EQ(e.RaidStatus, c.expected) << int(c.status) << " flags " << c.flags;
        EXPECT_EQ(e.RaidBit, c.flags & 1);
    }

    // decodeRebuildPriority maps bits 0x40, 0x20, 0x10, 0x08, 0x04 to levels 1-5, and the highest
    // set bit wins. Example: 0x24 gives 2 and 0x7C gives 1. A byte with none of these bits, such
    // as 0x83, gives 0.
    const std::pair<std::uint8_t, std::uint8_t> priorities[] = {{0x40, 1}, {0x20, 2}, {0x24, 2},
                                                                {0x10, 3}, {0x08, 4}, {0x04, 5},
                                                                {0x7C, 1}, {0x00, 0}, {0x83, 0}};
    for (auto [bits, level] : priorities)
        EXPECT_EQ(decodeRebuildPriority(bits), level) << int(bits);

    // Record offsets checked here: name at 4, byte-swapped, and capacity at 64. State is at 68,
    // level at 84, member count at 85 and rebuild target at 93. Progress is at 96, standby at 102,
    // and the password fills 124-131.
    std::array<std::uint8_t, kRaidPortRecordSize> r{};
    std::memcpy(r.data() + 4, "aMrtxi", 6);
    le::store32(r.data() + 64, 1000);
    r[68] = 1;
    r[84] = 1;
    r[85] = 4;
    r[93] = 15;
    le::store32(r.data() + 96, 250);
    le::store16(r.data() + 102, 30);
    for (int i = 0; i < 8; ++i) r[124 + i] = static_cast<std::uint8_t>(0xF0 + i);
    r[132] = 4;
    // Five member blocks of 32 bytes start at 164. Within each block, page is at +6, port at +7,
    // segment base at +8 and size at +12.
    for (int m = 0; m < 5; ++m) {
        std::uint8_t* b = r.data() + 164 + 32 * m;
        b[6] = m & 1;
        b[7] = static_cast<std::uint8_t>(m);
        le::store32(b + 8, 100u * m);
        le::store32(b + 12, 7000u + m);
    }
    RaidEntry e;
    fillRaidEntry(e, r);
    EXPECT_EQ(std::string(e.ModelName, 6), "Matrix");
    EXPECT_EQ(e.Capacity, 1000u);
    EXPECT_EQ(e.RaidState, 1);
    EXPECT_EQ(e.RaidLevel, 1);
    EXPECT_EQ(e.MemberCount, 4);
    EXPECT_EQ(e.RebuildTarget, 15);
    EXPECT_EQ(e.RebuildProgress, 250u);
    EXPECT_EQ(e.StandbyTimer, 30);
    EXPECT_EQ(e.Password[7], 0xF7);
    EXPECT_EQ(e.RaidMark, 1);
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(e.Member[m].SataPort, m);
        EXPECT_EQ(e.Member[m].SataPage, m & 1);
        EXPECT_EQ(e.Member[m].SegBase, 100u * m);
        EXPECT_EQ(e.Member[m].SegSize, 7000u + m);
    }
}

// Disk record: model at 0 and serial at 40, both byte-swapped, and size at 60. Port record:
// firmware at 68, RAID name at 132, page 0 extents at 204 and 208, page 1 extent at 336.
TEST(SataEntry, FieldsFromDiskAndPortRecords) {
    std::array<std::uint8_t, kDiskRecordSize> d{};
    std::array<std::uint8_t, kSataPortRecordSize> p{};
    std::memcpy(d.data(), "iDksM1", 6);
    std::memcpy(d.data() + 40, "NS21", 4);
    le::store32(d.data() + 60, 59616);
    d[65] = 3;
    d[66] = 2;
    d[67] = 1;
    d[69] = 4;
    d[70] = 3;
    d[71] = 0;
    d[72] = 2;
    d[75] = 0xFF;  // only bits 0-5 count
    d[76] = 0x03;
    d[77] = 0xA5;
    std::memcpy(p.data() + 68, "WF01", 4);
    std::memcpy(p.data() + 132, "aMrtxi", 6);
    p[198] = 0x03;
    le::store32(p.data() + 204, 11);
    le::store32(p.data() + 208, 22);
    le::store32(p.data() + 336, 44);
    SataEntry e;
    fillSataEntry(e, d, p);
    EXPECT_EQ(std::string(e.ModelName, 6), "Disk1M");
    EXPECT_EQ(std::string(e.SerialNum, 4), "SN12");
    EXPECT_EQ(std::string(e.FirmwareRev, 4), "FW10");
    EXPECT_EQ(std::string(e.Page0RaidName, 6), "Matrix");
    EXPECT_EQ(e.DiskSize, 59616u);
    EXPECT_EQ(e.PortState, 2);
    EXPECT_EQ(e.Page0Kind, 3);
    EXPECT_EQ(e.Page0RaidIndex, 2);
    EXPECT_EQ(e.Page0MemberIndex, 1);
    EXPECT_EQ(e.Page1Kind, 4);
    EXPECT_EQ(e.Page1RaidIndex, 3);
    EXPECT_EQ(e.DiskBit, 1);
    EXPECT_EQ(e.Page0Used, 1);
    EXPECT_EQ(e.Page1Used, 0);
    EXPECT_EQ(e.Page0Extent[0], 11u);
    EXPECT_EQ(e.Page0Extent[1], 22u);
    EXPECT_EQ(e.Page1Extent[1], 44u);
    // DiskFlags keeps the low six bits of byte 75, so 0xFF contributes 0x3F, and places byte 77
    // above them at bit 6. Bits 14-15 stay clear.
    EXPECT_EQ(e.DiskFlags, 0x3F | (0xA5 << 6));
    EXPECT_EQ(e.DiskFlags & 0xC000, 0);
}

// Chip record: ChipId is the word at 494 and the serial the dword at 160. The signature is bytes
// 148-155 inverted, so 0 → 0xFF and 7 → 0xF8. BlankMark is 1 only when byte 164 is exactly 0x20,
// and 0x21 gives 0.
TEST(ChipFields, SignatureSerialBlankMark) {
    std::array<std::uint8_t, kChipInfoSize> c{};
    for (int i = 0; i < 8; ++i) c[148 + i] = static_cast<std::uint8_t>(i);
    le::store32(c.data() + 160, 0x01020304);
    le::store16(c.data() + 494, 12);
    c[164] = 0x20;
    CtrlInfo info{};
    fillChipFields(info, c);
    EXPECT_EQ(info.ChipId, 12);
    EXPECT_EQ(info.SerialNumber, 0x01020304u);
    EXPECT_EQ(info.ChipSignature[0], 0xFF);
    EXPECT_EQ(info.ChipSignature[7], 0xF8);
    EXPECT_EQ(info.BlankMark, 1);
    c[164] = 0x21;
    fillChipFields(info, c);
    EXPECT_EQ(info.BlankMark, 0);
}

}  // namespace
