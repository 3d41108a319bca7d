/*
 * Builds and checks the flash images the emulated controller boots from, and refreshes the chip's
 * reported identity from the boot bank. buildFirmwareImage fills the image with xorshift bytes
 * seeded from the version, then writes header fields at the volkit::fwimage offsets. bootableImage
 * checks the fixed fields plus chip version and vendor. refreshFirmwareIdentity reads version,
 * date, ID strings and serial back from a bootable bank.
 */
#include "firmware.h"

#include "bytes.h"
#include "model.h"

namespace emu {
namespace {

namespace fw = volkit::fwimage;

}  // namespace

std::vector<std::uint8_t> buildFirmwareImage(const FirmwareImageRecipe& want) {
    // At least 256 bytes, the minimum bootableImage accepts.
    std::vector<std::uint8_t> img(std::max<std::size_t>(want.length, 256));
    // Code bytes: a fixed pseudo-random fill, so read-back differences show.
    std::uint32_t x = 0x2545F491u ^ want.version;
    for (auto& b : img) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    std::span<std::uint8_t> s(img);
    bytes::put16(s, fw::kSignature, fw::kSignatureValue);
    bytes::put8(s, fw::kChipVersion, want.chipVersion);
    bytes::put8(s, fw::kFamily, fw::kFamilyValue);
    bytes::put8(s, fw::kBond, want.bond);
    // Step and data byte must be 0 for bootableImage.
    bytes::put8(s, fw::kStep, 0);
    bytes::put8(s, fw::kDataByte, 0);
    bytes::put8(s, fw::kProgram, fw::kProgramValue);
    bytes::put8(s, fw::kLoadControl, fw::kLoadControlValue);
    bytes::put16(s, fw::kCodeBase, 0);
    bytes::put16(s, fw::kVersion, want.version);
    bytes::put16(s, fw::kDate, want.date);
    bytes::put32(s, fw::kVendor, want.vendor);
    bytes::putText(s, fw::kIdString0, fw::kIdStringSize, want.id0);
    bytes::putText(s, fw::kIdString1, fw::kIdStringSize, want.id1);
    bytes::put32(s, fw::kSerial, want.serial);
    return img;
}

bool bootableImage(std::span<const std::uint8_t> image, std::uint8_t chipVersion,
                   std::uint32_t vendor) {
    if (image.size() < 256) return false;
    // Bond, version, date, ID strings and serial are not checked, so an image that differs only in
    // those still boots.
    return bytes::get16(image, fw::kSignature) == fw::kSignatureValue &&
           image[fw::kChipVersion] == chipVersion && image[fw::kFamily] == fw::kFamilyValue &&
           image[fw::kStep] == 0 && image[fw::kDataByte] == 0 &&
           image[fw::kProgram] == fw::kProgramValue &&
           image[fw::kLoadControl] == fw::kLoadControlValue &&
           bytes::get16(image, fw::kCodeBase) == 0 && bytes::get32(image, fw::kVendor) == vendor;
}

void Model::refreshFirmwareIdentity() {
    Chip& c = state.chip;
    // The low bit of bootBank picks the bank only in two-bank mode; otherwise bank 0 is used.
    const int bank = (c.flashModeBits & volkit::chipinfo::kFlashTwoBanks) ? c.bootBank & 1 : 0;
    // A busy bank leaves the identity unchanged.
    if (state.flash.busy(bank)) return;
    const auto& img = state.flash.bank(bank);
    if (!bootableImage(img, c.chipVersion, c.vendor)) return;  // keeps what it runs now
    c.firmwareVersion = bytes::get16(img, fw::kVersion);
    c.firmwareDate = bytes::get16(img, fw::kDate);
    c.idString0 = bytes::getText(img, fw::kIdString0, fw::kIdStringSize);
    c.idString1 = bytes::getText(img, fw::kIdString1, fw::kIdStringSize);
    // A serial of 0xFFFFFFFF in the image leaves the chip's serial as it is.
    if (const std::uint32_t serial = bytes::get32(img, fw::kSerial); serial != 0xFFFFFFFF)
        c.serial = serial;
}

}  // namespace emu
