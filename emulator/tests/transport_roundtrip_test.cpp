// Every command between the library's transport and the controller model:
// the library builds and reads the sectors, the model answers.
#include <gtest/gtest.h>

#include "helpers.h"
#include "smart.h"

using namespace emu;
using namespace emu::test;
using namespace volkit;

namespace {

// Each test starts from the sample scenario with presented drive 0 opened. Commands go through the
// library's conversation on that drive.
class Roundtrip : public EnclosureTest {
protected:
    void SetUp() override {
        EnclosureTest::SetUp();
        scenario::sample(enc);  // RAID 1 on ports 0-1, free disks on 2 and 3
        open(0);
    }
};

// Reads the chip information block and checks fields at fixed offsets, as the model fills them for
// the sample scenario.
TEST_F(Roundtrip, ChipInformationBlock) {
    const auto c = chipInfo();
    EXPECT_EQ(c[0], 0x12);                 // chip version
    EXPECT_EQ(c[1], 0x82);                 // monitor present, two flash banks
    EXPECT_EQ(le::load16(&c[2]), 0x0132);  // firmware version
    EXPECT_EQ(c[84], 1);
    EXPECT_EQ(c[94], 38);                    // temperature
    EXPECT_EQ(le::load16(&c[156]), 0x2406);  // date code
    EXPECT_EQ(le::load32(&c[160]), 0x00A51C07u);
    // Zero until `setChipFeat` is sent. The next test shows the value sent appearing at this
    // offset.
    EXPECT_EQ(le::load16(&c[494]), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[20])), "VK-ENC5 RAID FW");
}

TEST_F(Roundtrip, SetChipFeatIsReportedBack) {
    // The library calls return 1 when the model answers and 0 when it refuses. This convention is
    // used throughout.
    EXPECT_EQ(setChipFeat(volkit::Conversation(*drive, lock), 12), 1);
    EXPECT_EQ(le::load16(&chipInfo()[494]), 12);
}

// The button press sets bit `0x40` of notify byte 9, and the SATA error sets byte 2 to `0x05`. A
// mask with only the button bit must leave byte 2 untouched.
TEST_F(Roundtrip, ClearNotifyFlagClearsOnlyTheGivenBits) {
    enc.pressButton();
    enc.raiseSataError(0x05);
    const std::uint8_t buttonOnly[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40};
    ASSERT_EQ(clearNotifyFlag(volkit::Conversation(*drive, lock), buttonOnly), 1);
    auto c = chipInfo();
    EXPECT_EQ(c[484 + 9], 0);
    EXPECT_EQ(c[484 + 2], 0x05);
    const std::uint8_t all[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(clearNotifyFlag(volkit::Conversation(*drive, lock), all), 1);
    c = chipInfo();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(c[484 + i], 0) << i;
}

// Operation 0 reads and 1 writes. `data` starts at `0x55`, so a read that left it unchanged would
// not pass as the boot bank value 0.
TEST_F(Roundtrip, BootBankRegister) {
    std::uint8_t data = 0x55;
    ASSERT_EQ(accessChipRegister(volkit::Conversation(*drive, lock), 0, data, 0xFCD7), 1);
    EXPECT_EQ(data, 0);
    enc.with([](Model& m) { m.state.chip.bootBank = 1; });
    ASSERT_EQ(accessChipRegister(volkit::Conversation(*drive, lock), 0, data, 0xFCD7), 1);
    EXPECT_EQ(data, 1);
    // Writing another register stores it; reading it back gives the value.
    data = 0x3C;
    ASSERT_EQ(accessChipRegister(volkit::Conversation(*drive, lock), 1, data, 0x1234), 1);
    data = 0;
    ASSERT_EQ(accessChipRegister(volkit::Conversation(*drive, lock), 0, data, 0x1234), 1);
    EXPECT_EQ(data, 0x3C);
    // An unknown operation is refused.
    EXPECT_EQ(accessChipRegister(volkit::Conversation(*drive, lock), 7, data, 0x1234), 0);
}

// The flag read reflects the model's state, and the mute command flips `buzzerMuted` in the model.
TEST_F(Roundtrip, FirmwareFlagAndAlarmMute) {
    enc.with([](Model& m) { m.state.chip.firmwareFlag = 1; });
    std::uint8_t flag = 0;
    ASSERT_EQ(getFirmwareFlag(volkit::Conversation(*drive, lock), flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(enc.with([](Model& m) { return m.state.chip.buzzerMuted; }));
    ASSERT_EQ(setAlarmMute(volkit::Conversation(*drive, lock)), 1);
    EXPECT_TRUE(enc.with([](Model& m) { return m.state.chip.buzzerMuted; }));
}

// Records are 80 bytes per port. Byte 72 gives what the port holds: 2 for an array page, 1 for
// free, 0 for empty.
TEST_F(Roundtrip, DiskRecords) {
    std::uint8_t d[kAllSataInfoSize];
    ASSERT_EQ(getAllSataInfo(volkit::Conversation(*drive, lock), d), 1);
    const DiskRecipe d0 = scenario::disk(0, 2), d3 = scenario::disk(3, 4);
    EXPECT_EQ(ata(d, 40), d0.model);
    EXPECT_EQ(ata(d + 40, 20), d0.serial);
    EXPECT_EQ(le::load32(d + 60), d0.sizeUnits);
    EXPECT_EQ(d[72], 2);           // holds an array page
    EXPECT_EQ(d[65], 2);           // page 0 is a member
    EXPECT_EQ(d[80 + 67], 1);      // port 1 is member 1
    EXPECT_EQ(d[3 * 80 + 72], 1);  // port 3 is free
    EXPECT_EQ(ata(d + 3 * 80, 40), d3.model);
    EXPECT_EQ(d[4 * 80 + 72], 0);  // port 4 is empty
    EXPECT_EQ(d[76] & 1, 1);
}

// Port 1 is a member of the RAID 1 array, so its record carries the volume name and a segment that
// spans the whole 2 TB disk.
TEST_F(Roundtrip, SataPortRecord) {
    std::uint8_t r[kSataPortRecordSize];
    ASSERT_EQ(getSataPortInfo(volkit::Conversation(*drive, lock), 1, r), 1);
    EXPECT_EQ(ata(r + 68, 8), scenario::disk(1, 2).firmware);
    EXPECT_EQ(ata(r + 132, 40), "VK RAID1 Volume");
    const std::string serial = ata(r + 172, 20);
    EXPECT_EQ(serial.substr(0, 2), "VK");
    EXPECT_EQ(r[198] & 1, 1);
    EXPECT_EQ(le::load32(r + 204), 0u);                                       // segment base
    EXPECT_EQ(le::load32(r + 208), scenario::unitsFromTB(2));                 // segment size
    EXPECT_EQ(r[326] & 1, 0);                                                 // page 1 unused
    // Refused because there are five ports, numbered 0 to 4.
    EXPECT_EQ(getSataPortInfo(volkit::Conversation(*drive, lock), 5, r), 0);  // no port 5
}

// Member entries start at 164 with a 32-byte stride. Byte 68 is 1 for RAID port 0, which holds the
// array, and 0 for RAID port 1, which does not.
TEST_F(Roundtrip, RaidPortRecordAndSummaries) {
    const auto r = raidRecord(0);
    EXPECT_EQ(ata(&r[4], 40), "VK RAID1 Volume");
    EXPECT_EQ(le::load32(&r[64]), scenario::unitsFromTB(2));
    EXPECT_EQ(r[68], 1);
    EXPECT_EQ(r[70], kNormal);
    EXPECT_EQ(r[84], kRaid1);
    EXPECT_EQ(r[85], 2);
    EXPECT_EQ(r[93], 15);
    for (int m = 0; m < 2; ++m) {
        const std::uint8_t* mb = &r[164 + 32 * m];
        EXPECT_EQ(mb[6], 0);
        EXPECT_EQ(mb[7], m);
        EXPECT_EQ(le::load32(mb + 12), scenario::unitsFromTB(2));
    }
    EXPECT_EQ(raidRecord(1)[68], 0);

    // Summaries are 96 bytes per RAID port. The second one (offset 96) has the low bit of its byte
    // 64 clear, because only port 0 holds an array.
    std::uint8_t s[kAllRaidInfoSize];
    ASSERT_EQ(getAllRaidInfo(volkit::Conversation(*drive, lock), s), 1);
    EXPECT_EQ(s[64] & 1, 1);
    EXPECT_NE(s[66], 0);  // presented: the host restores its mailbox sector
    EXPECT_EQ(s[96 + 64] & 1, 0);
}

TEST_F(Roundtrip, SmartDataAndThresholds) {
    enc.with([](Model& m) { m.state.ports[2]->smart.temperature = 41; });
    std::uint8_t sel[4] = {2, 2, 0, 0xE0};
    // Builds a request block with the feature code in byte 2 and fixed values in bytes 8 to 14,
    // then asks for the disk chosen by `sel`.
    auto ask = [&](std::uint16_t feature, std::uint8_t(&block)[kBlockSize]) {
        std::fill(std::begin(block), std::end(block), 0);
        block[2] = static_cast<std::uint8_t>(feature);
        block[8] = 0x4F, block[10] = 0xC2, block[12] = 0xA0, block[14] = 0xB0;
        return getDiskSmart(volkit::Conversation(*drive, lock), sel, block);
    };
    std::uint8_t data[kBlockSize], thr[kBlockSize];
    ASSERT_EQ(ask(0xD0, data), 1);
    ASSERT_EQ(ask(0xD1, thr), 1);
    // The attribute table starts 2 bytes into the data after a 16-byte header. Entries are 12
    // bytes each, with the attribute id first and a zero id ending the list.
    const std::uint8_t* table = data + 16 + 2;
    std::vector<int> ids;
    for (int j = 0; j < 30 && table[12 * j]; ++j) ids.push_back(table[12 * j]);
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 4, 5, 7, 9, 10, 12, 194, 197, 198, 199}));
    // Attribute 194 is the ninth id in the list, so entry 8. Its raw byte at offset 5 carries the
    // 41 set above.
    EXPECT_EQ(table[12 * 8 + 5], 41);    // 194: first raw byte is the temperature
    EXPECT_EQ(thr[16 + 2 + 12 * 3], 5);  // threshold slot 3 is attribute 5
    EXPECT_EQ(thr[16 + 2 + 12 * 3 + 1], 10);
    // No disk on port 4; a wrong command byte is refused.
    sel[0] = 4;
    // Port 4 is empty in the sample, so the request is refused.
    EXPECT_EQ(ask(0xD0, data), 0);
    sel[0] = 2;
    EXPECT_EQ(ask(0xD5, data), 0);
}

// The call writes the model's current light values into bytes 32 to 37 of the table. Before any
// change, all six read 2.
TEST_F(Roundtrip, IdentifyLights) {
    std::uint8_t t[kLightTableSize] = {};
    ASSERT_EQ(identifyDisk(volkit::Conversation(*drive, lock), t), 1);
    const std::vector<std::uint8_t> before(t + 32, t + 38);
    EXPECT_EQ(before, std::vector<std::uint8_t>(6, 2));
    std::uint8_t on[kLightTableSize] = {};
    // Sets index 3 together with a new value of 10 at 32 + 3. Untouched entries such as 32 + 2
    // come back with the model's existing 2.
    on[3] = 4, on[32 + 3] = 10;
    ASSERT_EQ(identifyDisk(volkit::Conversation(*drive, lock), on), 1);
    EXPECT_EQ(on[32 + 3], 10);
    EXPECT_EQ(on[32 + 2], 2);
    EXPECT_EQ(enc.with([](Model& m) { return m.state.chip.lights[3]; }), 10);
}

// Byte 0 of the setting selects the RAID port and byte 1 the setting code. The value goes at an
// offset that depends on the code and must appear at its own offset in the RAID record.
TEST_F(Roundtrip, RaidPortSettings) {
    struct Case {
        const char* what;
        std::uint8_t code;
        std::size_t off;
        std::vector<std::uint8_t> value;
        std::size_t recordOff;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"password",
         2,
         68,
         {'s', 'e', 'c', 'r', 'e', 't', '!', '1'},
         124,
         {'s', 'e', 'c', 'r', 'e', 't', '!', '1'}},
        {"priority level 3", 4, 76, {0x00, 0x10}, 101, {0x10}},
        {"standby timer", 8, 78, {0x1E, 0x00}, 102, {0x1E, 0x00}},
    };
    // Each case starts from a zeroed setting, so no value from an earlier case leaks in.
    for (const Case& c : cases) {
        std::uint8_t s[kPortSettingSize] = {};
        s[0] = 0, s[1] = c.code;
        std::copy(c.value.begin(), c.value.end(), s + c.off);
        ASSERT_EQ(setRaidPortSetting(volkit::Conversation(*drive, lock), s), 1) << c.what;
        const auto r = raidRecord(0);
        EXPECT_EQ(std::vector<std::uint8_t>(r.begin() + c.recordOff,
                                            r.begin() + c.recordOff + c.expected.size()),
                  c.expected)
            << c.what;
    }
    // Code 1 takes the name at offset 4.
    std::uint8_t s[kPortSettingSize] = {};
    s[1] = 1;
    std::string name = "Photos";
    std::copy(name.begin(), name.end(), s + 4);
    ASSERT_EQ(setRaidPortSetting(volkit::Conversation(*drive, lock), s), 1);
    EXPECT_EQ(ata(&raidRecord(0)[4], 40), "Photos");
    // Changing a setting raises bit 0 of notify byte 5.
    EXPECT_EQ(chipInfo()[484 + 5] & 1, 1);  // RAID port 0 updated
    // RAID port 3 holds no array, so the same setting is refused.
    s[0] = 3;                               // no array there
    EXPECT_EQ(setRaidPortSetting(volkit::Conversation(*drive, lock), s), 0);
}

// Operation 1 writes and 0 reads, both with a byte count. Reading the 64 bytes back must give
// exactly what was written.
TEST_F(Roundtrip, KeyAreaWriteAndRead) {
    std::uint8_t rec[kKeyRecordSize];
    for (int i = 0; i < 64; ++i) rec[i] = static_cast<std::uint8_t>(i * 3);
    ASSERT_EQ(accessKeyArea(volkit::Conversation(*drive, lock), 1, 64, rec), 1);
    std::uint8_t back[kKeyRecordSize] = {};
    ASSERT_EQ(accessKeyArea(volkit::Conversation(*drive, lock), 0, 64, back), 1);
    EXPECT_TRUE(std::equal(std::begin(rec), std::end(rec), back));
    // A zero-length read is still answered.
    ASSERT_EQ(accessKeyArea(volkit::Conversation(*drive, lock), 0, 0, back), 1);
    EXPECT_EQ(std::count(std::begin(back), std::end(back), 0), 64);
    // Refused because a length of 100 would pass the end of the key area.
    EXPECT_EQ(accessKeyArea(volkit::Conversation(*drive, lock), 0, 100, back), 0);  // past the area
}

// The name set beforehand is taken by the array the following configuration creates, which lands
// on RAID port 1. Its capacity is twice one disk, as RAID 0 over the two disks gives.
TEST_F(Roundtrip, SetRaidNameNamesTheNextArray) {
    std::uint8_t name[32] = {};
    const std::string n = "Backup Pool";
    std::copy(n.begin(), n.end(), name);
    ASSERT_EQ(setRaidName(volkit::Conversation(*drive, lock), 2, 0, name), 1);
    const std::uint32_t size = scenario::unitsFromTB(3);
    sendConfig(Table{}.disk(0xF4, 0, 0, 2, size).disk(0xF4, 0, 1, 3, size).array(0, kRaid0, 2, 2));
    const auto r = raidRecord(1);
    EXPECT_EQ(ata(&r[4], 40), "Backup Pool");
    EXPECT_EQ(le::load32(&r[64]), 2 * size);
}

// Compares the sector read before and after the configuration command, which nothing answers.
TEST_F(Roundtrip, ConfigurationCommandIsNotAnswered) {
    // The request is consumed and nothing answers it: the sector reads as before.
    std::uint8_t before[512], after[512];
    ASSERT_EQ(readSector(*drive, lock, before, 512), 1);
    sendConfig(Table{});
    ASSERT_EQ(readSector(*drive, lock, after, 512), 1);
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), after));
}

// The feature is set through drive 0. A new mailbox session on each of the other two drives must
// then see the same value at offset 494.
TEST_F(Roundtrip, MailboxWorksOnEveryPresentedDrive) {
    // raid0, sata2, sata3: each leads to the same controller.
    ASSERT_EQ(enc.drives().size(), 3u);
    EXPECT_EQ(setChipFeat(volkit::Conversation(*drive, lock), 10), 1);
    for (int n = 1; n < 3; ++n) {
        auto d = openDrive(n);
        ASSERT_TRUE(d);
        std::uint8_t c[kChipInfoSize];
        MailboxSession s(*d, 1, c);
        ASSERT_EQ(s.state(), MailboxSession::State::Answered) << n;
        EXPECT_EQ(le::load16(c + 494), 10);
    }
}

}  // namespace
