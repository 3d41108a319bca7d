// The firmware package header checks: the family checks that need no
// controller, the checks against the controller's chip information, and the
// identity comparison. The input is the chip information block followed by
// the package image; the checks read the image's fixed header only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "operations/firmware_ops.h"
#include "transport/transport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    std::uint8_t chip[volkit::kChipInfoSize] = {};
    const auto head = in.bytes(sizeof chip);
    std::memcpy(chip, head.data(), head.size());
    const std::uint8_t firmwareFlag = in.byte();
    const auto rest = in.rest();
    // An image of exactly its own size, so that a read past it shows.
    const std::vector<std::uint8_t> image(rest.begin(), rest.end());

    FirmwareInfo info{};
    volkit::fillFirmwareInfo(info, chip, firmwareFlag);
    (void)volkit::featureFlags(0xFFFFFFFFu, chip, firmwareFlag);
    if (image.size() < volkit::kImageMinLength) return 0;
    const int family = volkit::checkImageFamily(image);
    const int header = volkit::checkImageHeader(image, chip, volkit::kDefaultVendorID);
    // The full check starts with the family check and agrees with it.
    if ((family == volkit::kFwOk) == (header == volkit::kFwNotThisFamily)) std::abort();
    if (image.size() >= volkit::kImageIdOffset + volkit::kImageIdLength) {
        const int matched = _IsFirmwareInfoMatched_(&info, image.data());
        if (matched != 0 && matched != 1) std::abort();
    }
    return 0;
}
