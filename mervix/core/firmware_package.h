// A firmware package as read from its file, checked for what can be told
// without the controller: there, readable, and of a size a package can have.
#pragma once

#include <QByteArray>
#include <QString>

namespace mervix {

// Packages larger than this are no firmware of this controller (its flash
// banks are far smaller): refused before anything is read.
inline constexpr qint64 kMaxFirmwarePackageBytes = 16 * 1024 * 1024;
// The header the library reads ends within the first 256 bytes.
inline constexpr qint64 kMinFirmwarePackageBytes = 256;

// The image, or the string-table key of the message that says why there is
// none: DAS_ERROR_PACKAGE_GET (cannot open), DAS_ERROR_NO_UPGRADE_SPACE (too
// large), DAS_ERROR_READ_PACKAGE_FAILED (short read), DAS_ERROR_NOT_MATCH
// (shorter than the header).
struct FirmwarePackage {
    QByteArray image;
    const char* errorKey = nullptr;
};

// Opens, sizes and reads the file whole.
FirmwarePackage loadFirmwarePackage(const QString& path);

}  // namespace mervix
