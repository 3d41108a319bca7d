/*
 * Reads a disk's S.M.A.R.T. attributes through the controller's ATA pass-through and merges them
 * into 30 caller-facing entries. _GetDiskSmartInfo_ holds the controller through withController
 * and sends two requests built by smartRequestBlock: first for the attribute data, then for the
 * thresholds. readSmartSector keeps the leading kSmartKept bytes of each returned data area.
 * smartAttributes then pairs the two sectors slot by slot, and only the finished table reaches the
 * caller.
 */
#include "operations/smart.h"

#include <cstring>

#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/le.h"

namespace volkit {

namespace ab = atablock;
namespace ss = smartsector;
// Makes the memcpy into Raw below copy exactly the raw field of one slot, no more and no less.
static_assert(sizeof(SmartAttribute::Raw) == ss::kRawSize);

void smartRequestBlock(std::uint16_t feature, std::uint8_t (&block)[kBlockSize]) {
    // Every register the SMART request leaves unset, and the whole data area, goes out as zero.
    std::memset(block, 0, sizeof block);
    le::store16(block + ab::kFeature, feature);
    le::store16(block + ab::kLbaMid, ab::smart::kLbaMid);
    le::store16(block + ab::kLbaHigh, ab::smart::kLbaHigh);
    block[ab::kDevice] = ab::smart::kDevice;
    block[ab::kCommand] = ab::smart::kCommand;
}

void smartAttributes(const std::uint8_t (&data)[kSmartKept],
                     const std::uint8_t (&thresholds)[kSmartKept],
                     SmartAttribute (&out)[VOLKIT_SMART_SLOTS]) {
    for (std::size_t j = 0; j < VOLKIT_SMART_SLOTS; ++j) {
        // Both sectors use the same slot offsets, so slot j of the thresholds belongs to slot j of
        // the data; only Threshold comes from the second sector.
        const std::uint8_t* a = data + ss::slot(j);
        const std::uint8_t* t = thresholds + ss::slot(j);
        SmartAttribute& e = out[j];
        e.Id = a[ss::kId];
        e.Flags = le::load16(a + ss::kFlags);
        e.Current = a[ss::kCurrent];
        e.Worst = a[ss::kWorst];
        e.Threshold = t[ss::kThreshold];
        // The raw bytes are copied as they stand, with no byte-order change.
        std::memcpy(e.Raw, a + ss::kRaw, sizeof e.Raw);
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
    std::memcpy(kept, block + ab::kData, sizeof kept);
    return 1;
}

}  // namespace
}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _GetDiskSmartInfo_(uint8_t ctrlIndex, uint8_t sataPort,
                                             SmartAttribute* attrs30) {
    // A bad index, a bad port or a null buffer fails before any controller is touched.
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
                              // Written only after both reads succeed, so a failed call leaves
                              // attrs30 as it was.
                              std::memcpy(attrs30, out, sizeof out);
                              trace("GetDiskSmartInfo exit\n");
                              return 1;
                          });
}
