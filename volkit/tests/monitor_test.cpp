// The hardware monitor block: voltages with their scale, limit alarms, fan.
#include "operations/monitor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "wire/le.h"

using namespace volkit;

namespace {

TEST(Monitor, VoltageScaling) {
    // The scale byte acts as units in its high nibble and tenths in its low nibble: 0x12 is 1.2,
    // so 100 x 1.2 x 10 = 1200.
    EXPECT_EQ(scaleVoltage(100, 0x12, 10), 1200u);  // 100 x 1.2 x 10
    EXPECT_EQ(scaleVoltage(100, 0x10, 10), 1000u);
    EXPECT_EQ(scaleVoltage(0, 0xFF, 10), 0u);
    // 255 x 0.5 x 1 = 127.5, truncated to 127.
    EXPECT_EQ(scaleVoltage(255, 0x05, 1), 127u);  // tenths only, truncated
}

TEST(Monitor, FanSpeed) {
    // Halving the exponent roughly doubles the speed: 10546 at exponent 2 against 21093 at 1. A
    // count of 0 or 0xFF and exponents of 0, 32 and 255 all give 0.
    struct Case {
        std::uint8_t count, exponent;
        std::uint32_t speed;
    } cases[] = {{0x20, 2, 10546}, {0x20, 1, 21093}, {0, 2, 0},   {0xFF, 2, 0},
                 {0x20, 0, 0},     {1, 32, 0},       {1, 255, 0}, {1, 20, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(fanSpeed(c.count, c.exponent), c.speed)
            << int(c.count) << " exp " << int(c.exponent);
}

TEST(Monitor, BlockFromChipInformation) {
    std::array<std::uint8_t, kChipInfoSize> chip{};
    EXPECT_EQ(monitorFromChipInfo(chip).MonitorValid, 0) << "no monitor reported";
    // A reported monitor alone is not enough: byte 84 and bit 0x80 of byte 1 must both be set.
    chip[84] = 1;
    EXPECT_EQ(monitorFromChipInfo(chip).MonitorValid, 0) << "needs byte 1 bit 0x80 too";
    chip[1] = 0x80;
    chip[85] = 0x50;  // limits compared, third capability bit
    // Voltages come out as the reading times the scale times 10, so 100 x 1.0 x 10 = 1000. The 10
    // stored here supplies that last factor.
    le::store32(chip.data() + 86, 10);
    chip[94] = 41;
    // Voltage1 in limits, Voltage2 below, Voltage3 above.
    const std::uint8_t ch[3][4] = {{90, 110, 100, 0x10}, {90, 110, 80, 0x10}, {90, 110, 120, 0x10}};
    for (int k = 0; k < 3; ++k) std::memcpy(chip.data() + 104 + 4 * k, ch[k], 4);
    // Byte 117 holds the fan exponent and 118 the count; together they give fanSpeed(0x20, 2) =
    // 10546.
    chip[117] = 2;
    chip[118] = 0x20;
    HwMonitorInfo m = monitorFromChipInfo(chip);
    EXPECT_EQ(m.MonitorValid, 1);
    EXPECT_EQ(m.MonitorCaps, 0x05);
    EXPECT_EQ(m.Temperature, 41);
    EXPECT_EQ(m.MonitorKind, 14u);
    EXPECT_EQ(m.Voltage1, 1000u);
    EXPECT_EQ(m.Voltage2, 800u);
    EXPECT_EQ(m.Voltage3, 1200u);
    // Only the two out-of-range channels set alarm bits, 0x0C together; the in-range Voltage1 sets
    // none.
    EXPECT_EQ(m.VoltageAlarm, 0x0C);
    EXPECT_EQ(m.FanSpeed, 10546u);

    // With limits no longer compared, the same out-of-range readings raise no alarm.
    chip[85] = 0x00;  // limits not compared
    EXPECT_EQ(monitorFromChipInfo(chip).VoltageAlarm, 0);
}

}  // namespace
