// The firmware identity record, and matching a package against it.
#include <cstring>

#include "emu_fixture.h"
#include "firmware.h"
#include "operations/firmware_ops.h"

using namespace volkit;
using namespace volkit::test;

namespace {

// One row of the feature-flag table: chip-info bytes 4 to 7, the firmware flag, the word the
// caller passes in, and the flags expected back.
struct FlagCase {
    const char* what;
    std::uint8_t b4, b5, b6, b7, firmwareFlag;
    std::uint32_t callerWord, flags;
};

TEST(FeatureFlags, BuiltInOrder) {
    // The rows trace the order of the rules. Start from the caller's word; byte 4 of 0x11 adds
    // 0x0001 and the firmware flag adds 0x1000. Byte 4 of 0x10 alone sets the word to 3, so both
    // 0x8000 and 0x1000 are lost. Bits checked after that still add, as 0x40 of byte 6 turns 3
    // into 0x13.
    const FlagCase cases[] = {
        {"both bond bits", 0x11, 0, 0, 0, 0, 0, 0x0001},
        {"firmware flag", 0x11, 0, 0, 0, 1, 0, 0x1001},
        {"the caller's bits stay", 0x11, 0, 0, 0, 0, 0x8000, 0x8001},
        {"one bond bit: 3 replaces all so far", 0x10, 0, 0, 0, 1, 0x8000, 0x0003},
        {"later bits still add to 3", 0x01, 0, 0x40, 0, 0, 0, 0x0013},
        {"every bit", 0xF1, 0x19, 0xC0, 0x21, 1, 0, 0x5DFD},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed, so only the bytes the row sets reach featureFlags.
        std::uint8_t chip[kChipInfoSize] = {};
        chip[4] = c.b4, chip[5] = c.b5, chip[6] = c.b6, chip[7] = c.b7;
        EXPECT_EQ(featureFlags(c.callerWord, chip, c.firmwareFlag), c.flags);
    }
}

TEST(FeatureFlags, FlashModeFromByte1) {
    // A byte 1 of 3 still reads as mode 2, so for these inputs the mode never goes past 2.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}};
    for (auto [byte1, mode] : cases) {
        std::uint8_t chip[kChipInfoSize] = {};
        chip[1] = byte1;
        FirmwareInfo info{};
        fillFirmwareInfo(info, chip, 0);
        EXPECT_EQ(info.FlashMode, mode) << int(byte1);
    }
}

class FirmwareInfoTest : public EmuTest {
protected:
    // Two disks in one enclosure are joined as a RAID 1 array and attached as drive 0, so
    // discovery finds exactly one controller, at index 0.
    void SetUp() override {
        EmuTest::SetUp();
        e = &enclosure({1, 1});
        emu::scenario::array(*e, emu::kRaid1, {0, 1});
        backend.attach(*e, 0);
        ASSERT_EQ(discover(), 1);
    }
    emu::Enclosure* e = nullptr;
};

TEST_F(FirmwareInfoTest, ReadFromTheController) {
    // Setting the chip's firmware flag is what puts 0x1000 into FeatureFlags below.
    e->with([](emu::Model& m) { m.state.chip.firmwareFlag = 1; });
    FirmwareInfo info;
    // Zeroed first, so a field the call leaves alone reads as 0.
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(_GetFirmwareInfo_(0, &info), 1);
    EXPECT_EQ(info.FirmwareVersion, 0x0132);
    EXPECT_EQ(info.FlashMode, 2);
    EXPECT_EQ(info.ChipVersion, 0x12);
    // Bytes 4-7 are 31 01 40 00: bond bits, 0x20 of byte 4, 0x01 of byte 5, 0x40 of byte 6.
    EXPECT_EQ(info.FeatureFlags, 0x1000u | 0x0001 | 0x0004 | 0x0040 | 0x0010);
    EXPECT_EQ(info.Reserved, 0u);
    EXPECT_EQ(std::string(info.IdString0, 15), "VK-ENC5 RAID FW");
    EXPECT_EQ(std::string(info.IdString1, 10), "build 0132");
    EXPECT_EQ(info.FirmwareDateCode, 0x2406);
}

TEST_F(FirmwareInfoTest, RefusedWithoutAController) {
    FirmwareInfo info{};
    // Each call returns 0: index 8, index 1 when only one controller was found, a null record, and
    // a controller whose status query fails.
    EXPECT_EQ(_GetFirmwareInfo_(8, &info), 0);
    EXPECT_EQ(_GetFirmwareInfo_(1, &info), 0) << "no controller at index 1";
    EXPECT_EQ(_GetFirmwareInfo_(0, nullptr), 0);
    e->failStatus(1);
    EXPECT_EQ(_GetFirmwareInfo_(0, &info), 0);
}

TEST_F(FirmwareInfoTest, PackageMatchedOnItsIdentifier) {
    FirmwareInfo info{};
    ASSERT_EQ(_GetFirmwareInfo_(0, &info), 1);
    emu::FirmwareImageRecipe want;
    std::vector<std::uint8_t> image = emu::buildFirmwareImage(want);
    // Copies the controller's identifier into the image's identifier field, so the package matches
    // this controller.
    std::memcpy(image.data() + kImageIdOffset, info.IdString0, kImageIdLength);
    EXPECT_EQ(_IsFirmwareInfoMatched_(&info, image.data()), 1);
    // Flipping the byte just after the field shows the comparison stops at kImageIdLength bytes.
    // Flipping the field's last byte below shows it reaches that far.
    image[kImageIdOffset + kImageIdLength] ^= 0xFF;
    EXPECT_EQ(_IsFirmwareInfoMatched_(&info, image.data()), 1) << "only 32 bytes count";
    image[kImageIdOffset + kImageIdLength - 1] ^= 0xFF;
    EXPECT_EQ(_IsFirmwareInfoMatched_(&info, image.data()), 0) << "the last of the 32";
    EXPECT_EQ(_IsFirmwareInfoMatched_(&info, nullptr), 0);
    EXPECT_EQ(_IsFirmwareInfoMatched_(nullptr, image.data()), 0);
}

}  // namespace
