// The serial flash through the flash access block: status, erase, program
// and read with SPI NOR rules, busy polls, and the firmware identity the
// controller takes from the bank it boots from.
#include <gtest/gtest.h>

#include "firmware.h"
#include "helpers.h"

using namespace emu;
using namespace emu::test;
using namespace volkit;

namespace {

// The values index rows of the ops table in access, so their order must match it.
enum : std::uint8_t { kWriteStatus, kReadStatus, kErase, kProgram, kRead };

class FlashTest : public EnclosureTest {
protected:
    void SetUp() override {
        EnclosureTest::SetUp();
        scenario::disks(enc, {1});
        open(0);
    }
    // One flash access; the block as answered, or nullopt when refused.
    std::optional<std::vector<std::uint8_t>> access(std::uint8_t op, std::uint8_t bank,
                                                    std::uint32_t addr = 0,
                                                    std::vector<std::uint8_t> data = {},
                                                    std::uint16_t len = 0,
                                                    bool writeEnable = true) {
        // Each row holds the first three block bytes for one operation, in enum order.
        static const std::uint8_t ops[][3] = {{0x31, 0x04, 0x01},
                                              {0x31, 0x08, 0x05},
                                              {0x31, 0x00, 0xC7},
                                              {0x33, 0xE5, 0x02},
                                              {0x33, 0xE9, 0x03}};
        // Block layout as built here: bytes 0-2 operation, 3 bank, 4 and 6 write enable, 10-11
        // length and 12-15 address little-endian, data from 16. An address of 510 puts 0xFE in
        // byte 12 and 0x01 in byte 13.
        std::uint8_t b[kBlockSize] = {};
        b[0] = ops[op][0], b[1] = ops[op][1], b[2] = ops[op][2], b[3] = bank;
        // Status reads and reads never carry write enable; passing false leaves it off the others,
        // which SpiNorRules uses to show a program being ignored.
        if (writeEnable && op != kReadStatus && op != kRead) b[4] = 1, b[6] = 0x06;
        // The len argument counts only for reads: a status write always sends one byte, and a
        // program sends exactly its data.
        if (op == kWriteStatus) len = 1;
        if (op == kProgram) len = static_cast<std::uint16_t>(data.size());
        b[10] = static_cast<std::uint8_t>(len), b[11] = static_cast<std::uint8_t>(len >> 8);
        for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(addr >> (8 * i));
        std::copy(data.begin(), data.end(), b + 16);
        // The answer overwrites the block in place, and any result other than 1 is taken as
        // refused.
        if (flashAccess(volkit::Conversation(*drive, lock), b) != 1) return std::nullopt;
        return std::vector<std::uint8_t>(b, b + kBlockSize);
    }
    std::uint8_t status(std::uint8_t bank) { return access(kReadStatus, bank).value()[16]; }
    int pollsWhileBusy(std::uint8_t bank) {
        int n = 0;
        while (status(bank) & 1) ++n;
        return n;
    }
    std::vector<std::uint8_t> readBack(std::uint8_t bank, std::uint32_t addr, std::uint16_t len) {
        auto b = access(kRead, bank, addr, {}, len).value();
        return {b.begin() + 16, b.begin() + 16 + len};
    }
    // The whole update as the host runs it: status, erase, program, verify.
    void write(std::uint8_t bank, const std::vector<std::uint8_t>& image) {
        // Status is cleared before the erase because protection bits left set make the erase do
        // nothing, as SpiNorRules shows.
        ASSERT_TRUE(access(kWriteStatus, bank, 0, {0}));
        pollsWhileBusy(bank);
        ASSERT_TRUE(access(kErase, bank));
        // The default timing keeps an erase busy for three polls and each program for one.
        EXPECT_EQ(pollsWhileBusy(bank), 3);
        // Pages are 256 bytes: a 1000-byte image goes out at offsets 0, 256, 512 and 768, the last
        // chunk 232 bytes long.
        for (std::size_t off = 0; off < image.size(); off += 256) {
            const std::size_t n = std::min<std::size_t>(256, image.size() - off);
            ASSERT_TRUE(access(kProgram, bank, static_cast<std::uint32_t>(off),
                               {image.begin() + off, image.begin() + off + n}));
            EXPECT_EQ(pollsWhileBusy(bank), 1);
        }
        for (std::size_t off = 0; off < image.size(); off += 256) {
            const auto n =
                static_cast<std::uint16_t>(std::min<std::size_t>(256, image.size() - off));
            ASSERT_EQ(readBack(bank, static_cast<std::uint32_t>(off), n),
                      std::vector<std::uint8_t>(image.begin() + off, image.begin() + off + n))
                << off;
        }
    }
};

TEST_F(FlashTest, ProgramAndReadBackBothBanks) {
    FirmwareImageRecipe want;
    want.length = 1000;  // chunks of 256, 256, 256 and 232
    want.version = 0x0140;
    const auto image = buildFirmwareImage(want);
    write(1, image);
    write(0, image);
    EXPECT_EQ(readBack(0, 1000, 4), std::vector<std::uint8_t>(4, 0xFF));  // erased beyond the image
}

TEST_F(FlashTest, BusyPollsAreConfigurable) {
    enc.with([](Model& m) { m.state.flash.timing.erasePolls = 7; });
    ASSERT_TRUE(access(kErase, 0));
    EXPECT_EQ(pollsWhileBusy(0), 7);
}

TEST_F(FlashTest, SpiNorRules) {
    ASSERT_TRUE(access(kWriteStatus, 0, 0, {0}));
    ASSERT_TRUE(access(kErase, 0));
    // While busy, a program is ignored.
    ASSERT_TRUE(access(kProgram, 0, 0, {0x00}));
    pollsWhileBusy(0);
    // The program above came while the erase was still busy, so the byte stays 0xFF afterwards.
    EXPECT_EQ(readBack(0, 0, 1)[0], 0xFF);
    // Without write enable nothing is programmed.
    ASSERT_TRUE(access(kProgram, 0, 0, {0x12}, 0, false));
    EXPECT_EQ(readBack(0, 0, 1)[0], 0xFF);
    // Programming clears bits only.
    ASSERT_TRUE(access(kProgram, 0, 0, {0xF0}));
    pollsWhileBusy(0);
    ASSERT_TRUE(access(kProgram, 0, 0, {0x3C}));
    pollsWhileBusy(0);
    // Each program ANDs into the cell: 0xFF & 0xF0 gives 0xF0, then 0xF0 & 0x3C gives 0x30.
    EXPECT_EQ(readBack(0, 0, 1)[0], 0x30);
    // A program past the end of its page wraps to the page start.
    ASSERT_TRUE(access(kProgram, 0, 510, {0xA1, 0xA2, 0xA3}));
    pollsWhileBusy(0);
    // Offset 510 lies in the page 256-511: 0xA1 and 0xA2 land at 510 and 511, and 0xA3 wraps to
    // 256.
    EXPECT_EQ(readBack(0, 510, 2), (std::vector<std::uint8_t>{0xA1, 0xA2}));
    EXPECT_EQ(readBack(0, 256, 1)[0], 0xA3);
    // Protection bits refuse erase until cleared.
    ASSERT_TRUE(access(kWriteStatus, 0, 0, {0x1C}));
    EXPECT_EQ(status(0) & 0x1C, 0x1C);
    // The erase block is answered but does nothing, so the byte keeps its 0x30 until the status is
    // cleared again.
    ASSERT_TRUE(access(kErase, 0));
    EXPECT_EQ(readBack(0, 0, 1)[0], 0x30);
    ASSERT_TRUE(access(kWriteStatus, 0, 0, {0}));
    ASSERT_TRUE(access(kErase, 0));
    pollsWhileBusy(0);
    EXPECT_EQ(readBack(0, 0, 1)[0], 0xFF);
}

TEST_F(FlashTest, MalformedBlocksAreRefused) {
    // For a read, 464 bytes are accepted and 465 refused; a program of 257 bytes is over its
    // 256-byte page.
    EXPECT_FALSE(access(kRead, 0, 0, {}, 465)) << "read longer than 464";
    EXPECT_TRUE(access(kRead, 0, 0, {}, 464));
    EXPECT_FALSE(access(kProgram, 0, 0, std::vector<std::uint8_t>(257, 0))) << "program over 256";
    EXPECT_FALSE(access(kRead, 2)) << "no bank 2";
    EXPECT_FALSE(access(kRead, 0, kFlashBankSize - 4, {}, 8)) << "past the bank";
    enc.with([](Model& m) { m.state.chip.flashModeBits = 0x01; });
    EXPECT_FALSE(access(kReadStatus, 1)) << "a one-bank controller has no bank 1";
}

TEST_F(FlashTest, FirmwareIdentityFollowsTheBootBank) {
    FirmwareImageRecipe want;
    want.version = 0x0201;
    want.date = 0x2512;
    want.id0 = "VK-ENC5 RAID FW NEXT";
    want.serial = 0x00A51C07;
    const auto image = buildFirmwareImage(want);
    write(1, image);  // the bank not booted from: nothing changes yet
    // Bytes 2-3 of the chip info hold the version; 0x0132 is what the controller runs with until
    // it boots from the newly written bank.
    auto c = chipInfo();
    EXPECT_EQ(le::load16(&c[2]), 0x0132);
    std::uint8_t bank = 1;
    ASSERT_EQ(accessChipRegister(volkit::Conversation(*drive, lock), 1, bank, 0xFCD7),
              1);  // boot from bank 1
    // After the switch the identity comes from bank 1: version at 2, date at 156, the text at 20
    // and the serial at 160.
    c = chipInfo();
    EXPECT_EQ(le::load16(&c[2]), 0x0201);
    EXPECT_EQ(le::load16(&c[156]), 0x2512);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[20])), "VK-ENC5 RAID FW NEXT");
    EXPECT_EQ(le::load32(&c[160]), 0x00A51C07u);
    // An erased boot bank keeps the identity the controller runs with.
    ASSERT_TRUE(access(kWriteStatus, 1, 0, {0}));
    ASSERT_TRUE(access(kErase, 1));
    pollsWhileBusy(1);
    EXPECT_EQ(le::load16(&chipInfo()[2]), 0x0201);
}

TEST_F(FlashTest, ImageForAnotherVendorIsNotBooted) {
    FirmwareImageRecipe want;
    want.version = 0x0999;
    want.vendor = 0x11111111;
    write(0, buildFirmwareImage(want));
    // The image's vendor word does not match, so the version stays at the running 0x0132.
    EXPECT_EQ(le::load16(&chipInfo()[2]), 0x0132);
}

}  // namespace
