// The blocks the settings commands send and the data they read back: the
// S.M.A.R.T. pass-through block and attribute table, the RAID port settings
// block, the key-record checksum.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "operations/key_area.h"
#include "mem_drive.h"
#include "operations/raid_settings.h"
#include "operations/smart.h"

using namespace volkit;
using namespace volkit::test;

namespace {

// Parsed once on first use and kept for the process. A missing file throws instead of yielding
// empty vectors.
const nlohmann::json& vectors() {
    static const nlohmann::json j = [] {
        std::ifstream in(std::string(VOLKIT_TEST_DATA) + "/codec.json");
        if (!in) throw std::runtime_error("codec.json missing");
        return nlohmann::json::parse(in);
    }();
    return j;
}

// Returns the params of the first request whose name starts with prefix, or an empty vector when
// none does.
std::vector<std::uint8_t> requestParams(const std::string& prefix) {
    for (const auto& r : vectors()["requests"])
        if (r["name"].get<std::string>().rfind(prefix, 0) == 0)
            return fromHex(r["params_hex"].get<std::string>());
    return {};
}

// The recorded request is a 4-byte header {2, 2, 0, 0xE0} followed by one block, and the data-read
// block must equal the block part. The threshold-read block differs at byte 2 (0xD1) with byte 3
// at 0.
TEST(SmartBlock, AttributeReadIsTheKnownRequest) {
    const auto params = requestParams("_GetDiskSmart port 2 attributes");
    ASSERT_EQ(params.size(), 4 + kBlockSize);
    EXPECT_EQ(std::vector<std::uint8_t>(params.begin(), params.begin() + 4),
              (std::vector<std::uint8_t>{2, 2, 0, 0xE0}));
    std::uint8_t block[kBlockSize];
    smartRequestBlock(kSmartReadData, block);
    EXPECT_EQ(std::vector<std::uint8_t>(params.begin() + 4, params.end()),
              std::vector<std::uint8_t>(block, block + kBlockSize));
    smartRequestBlock(kSmartReadThresholds, block);
    EXPECT_EQ(block[2], 0xD1);
    EXPECT_EQ(block[3], 0);
}

// Both tables hold 12-byte slots after a 2-byte header. Flags are a little-endian word at bytes
// 1-2, current is at 3, worst at 4 and raw at 5-10. Byte 11 is ignored, and the threshold comes
// from byte 1 of the same slot.
TEST(SmartBlock, EntriesTakeThresholdsFromTheSameSlot) {
    std::uint8_t data[kSmartKept] = {}, thresholds[kSmartKept] = {};
    for (std::size_t j = 0; j < VOLKIT_SMART_SLOTS; ++j) {
        std::uint8_t* a = data + 2 + 12 * j;
        a[0] = static_cast<std::uint8_t>(j + 1);  // id
        a[1] = 0x33;
        a[2] = static_cast<std::uint8_t>(j);  // flags, high byte
        a[3] = static_cast<std::uint8_t>(100 + j);
        a[4] = static_cast<std::uint8_t>(90 + j);
        for (int r = 0; r < 6; ++r) a[5 + r] = static_cast<std::uint8_t>(j * 6 + r);
        a[11] = 0xEE;  // vendor byte after the raw value: not part of the entry
        // The threshold table lists the same ids, slot by slot.
        thresholds[2 + 12 * j] = static_cast<std::uint8_t>(j + 1);
        thresholds[2 + 12 * j + 1] = static_cast<std::uint8_t>(200 + j);
    }
    SmartAttribute out[VOLKIT_SMART_SLOTS];
    smartAttributes(data, thresholds, out);
    for (std::size_t j = 0; j < VOLKIT_SMART_SLOTS; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(out[j].Id, j + 1);
        EXPECT_EQ(out[j].Flags, 0x33 | (j << 8));
        EXPECT_EQ(out[j].Current, 100 + j);
        EXPECT_EQ(out[j].Worst, 90 + j);
        EXPECT_EQ(out[j].Threshold, 200 + j);
        for (int r = 0; r < 6; ++r) EXPECT_EQ(out[j].Raw[r], j * 6 + r);
    }
}

// Levels 1-5 map to 0x4000 down to 0x0400, halving each step. Levels 0, 6, 7 and 255 give 0.
TEST(PortSettings, RebuildPriorityWords) {
    const std::uint16_t words[] = {0, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0, 0};
    for (std::uint8_t level = 0; level < 8; ++level)
        EXPECT_EQ(rebuildPriorityWord(level), words[level]) << int(level);
    EXPECT_EQ(rebuildPriorityWord(255), 0);

    const auto params = requestParams("_SetRaidPortSetting port 1 priority level 3");
    std::uint8_t block[kPortSettingSize];
    portSettingsBlock(1, setting::kRebuildPriority, block);
    // The priority word goes into bytes 76-77 low byte first. The completed block must equal the
    // recorded port 1, level 3 request.
    block[76] = static_cast<std::uint8_t>(rebuildPriorityWord(3));
    block[77] = static_cast<std::uint8_t>(rebuildPriorityWord(3) >> 8);
    EXPECT_EQ(params, std::vector<std::uint8_t>(block, block + kPortSettingSize));
}

// The checksum covers bytes 4-63, taken from byte 63 down. The stored checksum bytes 0-3 are
// excluded, so changing them leaves the value unchanged.
TEST(KeyRecord, Checksum) {
    const std::uint32_t zeroCrc = static_cast<std::uint32_t>(
        std::stoul(vectors()["key_crc_zero_record"].get<std::string>(), nullptr, 16));
    std::uint8_t rec[kKeyRecordSize] = {};
    EXPECT_EQ(keyRecordCrc(rec), zeroCrc);
    // The stored checksum (bytes 0-3) is not part of what it covers.
    rec[0] = rec[3] = 0xFF;
    EXPECT_EQ(keyRecordCrc(rec), zeroCrc);
    // Bytes 63 down to 4, the last byte first.
    for (std::size_t i = 0; i < kKeyRecordSize; ++i) rec[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(keyRecordCrc(rec), 0x27640344u);
}

}  // namespace
