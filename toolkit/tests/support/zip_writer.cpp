/*
 * Writes the entries with minizip into a file inside a temporary directory, then reads the
 * finished file back as bytes. Any failing step returns an empty array. The QTemporaryDir deletes
 * the file when the function returns.
 */
#include "zip_writer.h"

#include <minizip/zip.h>

#include <QFile>
#include <QTemporaryDir>

namespace tk::testing {

QByteArray makeZip(const ZipEntries& entries) {
    QTemporaryDir dir;
    if (!dir.isValid()) return {};
    const QByteArray path = dir.filePath(QStringLiteral("t.zip")).toLocal8Bit();
    zipFile zf = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    if (!zf) return {};
    for (const auto& [name, data] : entries) {
        // Each entry gets zeroed file info, a UTF-8 name, and deflate at the default level.
        zip_fileinfo info{};
        const QByteArray n = name.toUtf8();
        if (zipOpenNewFileInZip64(zf, n.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
            zipWriteInFileInZip(zf, data.constData(), static_cast<unsigned>(data.size())) !=
                ZIP_OK ||
            zipCloseFileInZip(zf) != ZIP_OK) {
            zipClose(zf, nullptr);
            return {};
        }
    }
    if (zipClose(zf, nullptr) != ZIP_OK) return {};
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace tk::testing
