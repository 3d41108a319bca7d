/*
 * Turns the chip information block into the hardware monitor record and serves it for one
 * controller. _GetHwMonitorInfo_ opens a link, fetches the chip information, decodes it with
 * monitorFromChipInfo, closes the link and only then copies the result out. scaleVoltage and
 * fanSpeed are pure arithmetic used by the decoder.
 */
#include "operations/monitor.h"

#include <cstring>

#include "records/tables.h"
#include "transport/controller_link.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/chip_info_layout.h"
#include "wire/le.h"

namespace volkit {

// Example: raw 100, scale 0x23, multiplier 1 gives (100*3*1)/10 + 100*2*1 = 30 + 200 = 230. The
// tenths part is truncated on its own before the sum.
std::uint32_t scaleVoltage(std::uint8_t raw, std::uint8_t scale, std::int32_t multiplier) {
    const std::uint32_t a = raw, m = static_cast<std::uint32_t>(multiplier);
    return (a * (scale % 16u) * m) / 10u + a * (scale / 16u) * m;
}

std::uint32_t fanSpeed(std::uint8_t count, std::uint8_t exponent) {
    // A count of 0 or 0xFF, or an exponent of 0, means no reading, and the result is 0.
    if (count == 0 || count == 0xFF || exponent == 0) return 0;
    // A large exponent would shift the divisor out of range (or to zero):
    // no fan turns that slowly, so it reads as stopped.
    if (exponent > 32) return 0;
    // 2 << (exponent-1) is 2^exponent. With exponent at most 32 and count at most 254, the product
    // fits in 64 bits. Example: exponent 3, count 100 gives 8*100 = 800, and 1350000/800 = 1687.
    const std::uint64_t divisor = (std::uint64_t{2} << (exponent - 1)) * count;
    return static_cast<std::uint32_t>(1350000u / divisor);
}

HwMonitorInfo monitorFromChipInfo(std::span<const std::uint8_t, kChipInfoSize> chip) {
    HwMonitorInfo m;
    std::memset(&m, 0, sizeof m);
    namespace ci = chipinfo;
    const std::uint8_t* c = chip.data();
    // Without the monitor byte or the flash-mode monitor bit, the record stays all zero and
    // MonitorValid stays 0.
    if (c[ci::kMonitorPresent] == 0 || !(c[ci::kFlashMode] & ci::kFlashMonitor)) return m;
    m.MonitorValid = 1;
    const std::uint8_t caps = c[ci::kMonitorCaps];
    // Chip cap bits 0x10, 0x20 and 0x40 become 1, 2 and 4. Bit 1 turns on the limit check below.
    m.MonitorCaps = static_cast<std::uint8_t>(((caps & 0x10) ? 1 : 0) | ((caps & 0x20) ? 2 : 0) |
                                              ((caps & 0x40) ? 4 : 0));
    m.Temperature = c[ci::kTemperature];
    m.MonitorKind = 14;
    // A single little-endian multiplier shared by every voltage channel.
    const auto mult = static_cast<std::int32_t>(le::load32(c + ci::kVoltMultiplier));
    std::uint32_t volts[ci::kVoltageCount];
    for (std::size_t k = 0; k < ci::kVoltageCount; ++k) {
        const std::uint8_t* ch = c + ci::voltage(k);
        const std::uint8_t scale = ch[ci::kVoltScale];
        // The low and high limits go through the same scale and multiplier, so all three values
        // compare in the same units.
        const std::uint32_t v = volts[k] = scaleVoltage(ch[ci::kVoltReading], scale, mult);
        if (m.MonitorCaps & 1) {
            const std::uint32_t lo = scaleVoltage(ch[ci::kVoltLow], scale, mult);
            const std::uint32_t hi = scaleVoltage(ch[ci::kVoltHigh], scale, mult);
            // The limits are inclusive. Channel k sets bit 1<<(k+1), so channels 0-2 give 0x02,
            // 0x04 and 0x08, and bit 0 is never set here.
            if (v < lo || v > hi) m.VoltageAlarm |= static_cast<std::uint8_t>(1u << (k + 1));
        }
    }
    static_assert(ci::kVoltageCount == 3);  // Voltage1-3
    m.Voltage1 = volts[0];
    m.Voltage2 = volts[1];
    m.Voltage3 = volts[2];
    m.FanSpeed = fanSpeed(c[ci::kFanCount], c[ci::kFanExponent]);
    return m;
}

}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _GetHwMonitorInfo_(uint8_t ctrlIndex, HwMonitorInfo* monitor) {
    if (ctrlIndex >= kMaxControllers || !monitor) return 0;
    trace("GetHwMonitorInfo enter\n");
    ControllerLink link(ctrlIndex, {.operation = "GetHwMonitorInfo"});
    // If the link cannot be opened, the call returns 0 and the output is untouched.
    if (!link) return 0;
    std::uint8_t chip[kChipInfoSize];
    if (!getChipInfo(link.conversation(), chip)) {
        link.close();
        trace("_InvokeCommand error!!\n");
        return 0;
    }
    const HwMonitorInfo m = monitorFromChipInfo(chip);
    // The link is closed before the copy, and the caller's record is written only on success.
    link.close();
    std::memcpy(monitor, &m, sizeof m);
    trace("GetHwMonitorInfo exit\n");
    return 1;
}
