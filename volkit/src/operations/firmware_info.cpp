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
#include "wire/chip_info_layout.h"
#include "wire/le.h"

namespace volkit {

static_assert(sizeof(FirmwareInfo::IdString0) == chipinfo::kIdStringSize);
static_assert(sizeof(FirmwareInfo::IdString1) == chipinfo::kIdStringSize);
// featureFlags reads feature bytes 0-3.
static_assert(chipinfo::kFeaturesSize == 4);

std::uint32_t featureFlags(std::uint32_t flags, std::span<const std::uint8_t, kChipInfoSize> chip,
                           std::uint8_t firmwareFlag) {
    if (firmwareFlag != 0) flags |= 0x1000;
    const std::uint8_t* features = chip.data() + chipinfo::kFeatures;
    // A chip without both bond bits reports the fixed set 3 and drops the
    // firmware-flag bit.
    if ((features[0] & 0x11) == 0x11)
        flags |= 0x0001;
    else
        flags = 3;
    struct Bit {
        std::uint8_t byte, mask;  // byte counted from chipinfo::kFeatures
        std::uint32_t flag;
    };
    static constexpr Bit kBits[] = {
        {2, 0x40, 0x0010}, {2, 0x80, 0x0800}, {0, 0x20, 0x0004}, {0, 0x40, 0x0008},
        {0, 0x80, 0x0020}, {1, 0x01, 0x0040}, {1, 0x08, 0x0080}, {1, 0x10, 0x0100},
        {3, 0x01, 0x0400}, {3, 0x20, 0x4000},
    };
    for (const Bit& b : kBits)
        if (features[b.byte] & b.mask) flags |= b.flag;
    return flags;
}

void fillFirmwareInfo(FirmwareInfo& info, std::span<const std::uint8_t, kChipInfoSize> chip,
                      std::uint8_t firmwareFlag) {
    const std::uint8_t mode = chip[chipinfo::kFlashMode];
    info.FirmwareVersion = le::load16(chip.data() + chipinfo::kFirmwareVersion);
    info.FlashMode = (mode & chipinfo::kFlashTwoBanks)  ? 2
                     : (mode & chipinfo::kFlashOneBank) ? 1
                                                        : 0;
    info.ChipVersion = chip[chipinfo::kChipVersion];
    info.FeatureFlags = featureFlags(info.FeatureFlags, chip, firmwareFlag);
    info.Reserved = 0;
    std::memcpy(info.IdString0, chip.data() + chipinfo::kIdString0, sizeof info.IdString0);
    std::memcpy(info.IdString1, chip.data() + chipinfo::kIdString1, sizeof info.IdString1);
    info.FirmwareDateCode = le::load16(chip.data() + chipinfo::kFirmwareDate);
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
