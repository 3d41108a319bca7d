// The controller's firmware identity, and whether a package image was built
// for the firmware the controller runs.
#include <cstring>

#include "operations/firmware_ops.h"
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/mailbox.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/le.h"

namespace volkit {

std::uint32_t featureFlags(std::uint32_t flags, std::span<const std::uint8_t, kChipInfoSize> chip,
                           std::uint8_t firmwareFlag) {
    if (firmwareFlag != 0) flags |= 0x1000;
    const std::uint8_t b4 = chip[4], b5 = chip[5], b6 = chip[6], b7 = chip[7];
    // A chip without both bond bits reports the fixed set 3 and drops the
    // firmware-flag bit.
    if ((b4 & 0x11) == 0x11)
        flags |= 0x0001;
    else
        flags = 3;
    struct Bit {
        std::uint8_t byte, mask;
        std::uint32_t flag;
    };
    static constexpr Bit kBits[] = {
        {6, 0x40, 0x0010}, {6, 0x80, 0x0800}, {4, 0x20, 0x0004}, {4, 0x40, 0x0008},
        {4, 0x80, 0x0020}, {5, 0x01, 0x0040}, {5, 0x08, 0x0080}, {5, 0x10, 0x0100},
        {7, 0x01, 0x0400}, {7, 0x20, 0x4000},
    };
    const std::uint8_t bytes[8] = {0, 0, 0, 0, b4, b5, b6, b7};
    for (const Bit& b : kBits)
        if (bytes[b.byte] & b.mask) flags |= b.flag;
    return flags;
}

void fillFirmwareInfo(FirmwareInfo& info, std::span<const std::uint8_t, kChipInfoSize> chip,
                      std::uint8_t firmwareFlag) {
    info.FirmwareVersion = le::load16(chip.data() + 2);
    info.FlashMode = (chip[1] & 0x02) ? 2 : (chip[1] & 0x01) ? 1 : 0;
    info.ChipVersion = chip[0];
    info.FeatureFlags = featureFlags(info.FeatureFlags, chip, firmwareFlag);
    info.Reserved = 0;
    std::memcpy(info.IdString0, chip.data() + 20, sizeof info.IdString0);
    std::memcpy(info.IdString1, chip.data() + 52, sizeof info.IdString1);
    info.FirmwareDateCode = le::load16(chip.data() + 156);
}

}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _GetFirmwareInfo_(uint8_t ctrlIndex, FirmwareInfo* info) {
    if (ctrlIndex >= kMaxControllers || !info) return 0;
    ControllerLink link(ctrlIndex, {.operation = "GetFirmwareInfo"});
    if (!link) return 0;
    std::uint8_t chip[kChipInfoSize];
    std::uint8_t flag = 0;
    if (!getChipInfo(link.conversation(), chip) || !getFirmwareFlag(link.conversation(), flag))
        return 0;
    link.close();
    FirmwareInfo out;
    std::memcpy(&out, info, sizeof out);
    fillFirmwareInfo(out, chip, flag);
    std::memcpy(info, &out, sizeof out);
    trace("FirmwareDateCode = %x\n", out.FirmwareDateCode);
    return 1;
}

// The caller's image must hold at least 128 bytes: the call carries no
// length, so only a missing image or record can be refused here.
extern "C" VOLKIT_API int _IsFirmwareInfoMatched_(const FirmwareInfo* info, const uint8_t* image) {
    if (!info || !image) return 0;
    return std::memcmp(image + kImageIdOffset, info->IdString0, kImageIdLength) == 0 ? 1 : 0;
}
