#include "operations/smart.h"

#include <cstring>

#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/le.h"

namespace volkit {

void smartRequestBlock(std::uint16_t feature, std::uint8_t (&block)[kBlockSize]) {
    std::memset(block, 0, sizeof block);
    le::store16(block + 2, feature);
    le::store16(block + 8, 0x4F);  // the key of the SMART command in the LBA registers
    le::store16(block + 10, 0xC2);
    block[12] = 0xA0;  // device
    block[14] = 0xB0;  // SMART
}

void smartAttributes(const std::uint8_t (&data)[kSmartKept],
                     const std::uint8_t (&thresholds)[kSmartKept],
                     SmartAttribute (&out)[VOLKIT_SMART_SLOTS]) {
    for (std::size_t j = 0; j < VOLKIT_SMART_SLOTS; ++j) {
        const std::uint8_t* a = data + 2 + 12 * j;
        const std::uint8_t* t = thresholds + 2 + 12 * j;
        SmartAttribute& e = out[j];
        e.Id = a[0];
        e.Flags = le::load16(a + 1);
        e.Current = a[3];
        e.Worst = a[4];
        e.Threshold = t[1];
        std::memcpy(e.Raw, a + 5, sizeof e.Raw);
    }
}

namespace {

// One pass-through read; the kept bytes of the returned sector.
int readSmartSector(const Conversation& c, std::uint8_t port, std::uint16_t feature,
                    std::uint8_t (&kept)[kSmartKept]) {
    // Port, then what the firmware expects of an ATA pass-through.
    const std::uint8_t selector[4] = {port, 2, 0, 0xE0};
    std::uint8_t block[kBlockSize];
    smartRequestBlock(feature, block);
    if (!getDiskSmart(c, selector, block)) return 0;
    std::memcpy(kept, block + kSmartDataAt, sizeof kept);
    return 1;
}

}  // namespace
}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _GetDiskSmartInfo_(uint8_t ctrlIndex, uint8_t sataPort,
                                             SmartAttribute* attrs30) {
    if (ctrlIndex >= kMaxControllers || sataPort >= VOLKIT_SATA_PORTS || !attrs30) return 0;
    trace("GetDiskSmartInfo enter\n");
    // The pass-through works through lock sectors above 10.
    return withController(ctrlIndex, {.operation = "GetDiskSmartInfo", .floor = kLowLockFloor},
                          [&](const Conversation& c) {
                              std::uint8_t data[kSmartKept], thresholds[kSmartKept];
                              if (!readSmartSector(c, sataPort, kSmartReadData, data)) {
                                  trace("GetDiskSmartInfo fail - 1\n");
                                  return 0;
                              }
                              if (!readSmartSector(c, sataPort, kSmartReadThresholds, thresholds)) {
                                  trace("GetDiskSmartInfo fail - 2\n");
                                  return 0;
                              }
                              SmartAttribute out[VOLKIT_SMART_SLOTS];
                              smartAttributes(data, thresholds, out);
                              std::memcpy(attrs30, out, sizeof out);
                              trace("GetDiskSmartInfo exit\n");
                              return 1;
                          });
}
