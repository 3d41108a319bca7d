#include "firmware.h"

#include "bytes.h"
#include "model.h"

namespace emu {

std::vector<std::uint8_t> buildFirmwareImage(const FirmwareImageSpec& want) {
    std::vector<std::uint8_t> img(std::max<std::size_t>(want.length, 256));
    // Code bytes: a fixed pseudo-random fill, so read-back differences show.
    std::uint32_t x = 0x2545F491u ^ want.version;
    for (auto& b : img) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    std::span<std::uint8_t> s(img);
    bytes::put16(s, 0, 0x197B);
    bytes::put8(s, 2, want.chipVersion);
    bytes::put8(s, 3, 0x32);
    bytes::put8(s, 4, want.bond);
    bytes::put8(s, 5, 0);
    bytes::put8(s, 6, 0);
    bytes::put8(s, 7, 0x8F);
    bytes::put8(s, 11, 0xE0);
    bytes::put16(s, 14, 0);
    bytes::put16(s, kImageVersion, want.version);
    bytes::put16(s, kImageDate, want.date);
    bytes::put32(s, 92, want.vendor);
    bytes::putText(s, kImageId0, 32, want.id0);
    bytes::putText(s, kImageId1, 32, want.id1);
    bytes::put32(s, kImageSerial, want.serial);
    return img;
}

bool bootableImage(std::span<const std::uint8_t> image, std::uint8_t chipVersion,
                   std::uint32_t vendor) {
    if (image.size() < 256) return false;
    return bytes::get16(image, 0) == 0x197B && image[2] == chipVersion && image[3] == 0x32 &&
           image[5] == 0 && image[6] == 0 && image[7] == 0x8F && image[11] == 0xE0 &&
           bytes::get16(image, 14) == 0 && bytes::get32(image, 92) == vendor;
}

void Model::refreshFirmwareIdentity() {
    Chip& c = state.chip;
    const int bank = (c.flashModeBits & 0x02) ? c.bootBank & 1 : 0;
    if (state.flash.busy(bank)) return;
    const auto& img = state.flash.bank(bank);
    if (!bootableImage(img, c.chipVersion, c.vendor)) return;  // keeps what it runs now
    c.firmwareVersion = bytes::get16(img, kImageVersion);
    c.firmwareDate = bytes::get16(img, kImageDate);
    c.idString0 = bytes::getText(img, kImageId0, 32);
    c.idString1 = bytes::getText(img, kImageId1, 32);
    if (const std::uint32_t serial = bytes::get32(img, kImageSerial); serial != 0xFFFFFFFF)
        c.serial = serial;
}

}  // namespace emu
