#include "firmware_package.h"

#include <QFile>
#include <new>

namespace mervix {

FirmwarePackage loadFirmwarePackage(const QString& path) {
    FirmwarePackage p;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        p.errorKey = "DAS_ERROR_PACKAGE_GET";
        return p;
    }
    const qint64 size = file.size();
    // A file far larger than any flash bank is no package: not read into
    // memory at all.
    if (size > kMaxFirmwarePackageBytes) {
        p.errorKey = "DAS_ERROR_NO_UPGRADE_SPACE";
        return p;
    }
    try {
        p.image.resize(size);
    } catch (const std::bad_alloc&) {
        p.errorKey = "DAS_ERROR_NO_UPGRADE_SPACE";
        return p;
    }
    if (file.read(p.image.data(), size) != size) {
        p.image.clear();
        p.errorKey = "DAS_ERROR_READ_PACKAGE_FAILED";
        return p;
    }
    // Shorter than the header the library checks: it cannot be this
    // device's package, and it must not be read past its end.
    if (size < kMinFirmwarePackageBytes) {
        p.image.clear();
        p.errorKey = "DAS_ERROR_NOT_MATCH";
    }
    return p;
}

}  // namespace mervix
