// The skin archive: a ZIP held in memory. Opening any bytes either fails or
// gives an archive whose every entry reads whole or not at all. The names
// tried are those the input's central directory holds, and a few the
// program asks for.
#include "toolkit/skin_archive.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    tk::SkinArchive archive;
    if (!archive.open(bytes)) {
        if (archive.isOpen()) std::abort();
        return 0;
    }
    QStringList names = {QStringLiteral("skin.qss"), QStringLiteral("resources/lang/manifest.ini"),
                         QStringLiteral("")};
    // Central directory records: "PK\1\2", the name's length at 28, the name at 46.
    for (std::size_t i = 0; i + 46 <= size && names.size() < 64; ++i) {
        if (std::memcmp(data + i, "PK\1\2", 4) != 0) continue;
        const std::size_t n = data[i + 28] | std::size_t{data[i + 29]} << 8;
        if (i + 46 + n > size) continue;
        names << QString::fromUtf8(reinterpret_cast<const char*>(data + i + 46),
                                   static_cast<qsizetype>(n));
    }
    for (const QString& name : names) {
        const auto entry = archive.read(name);
        if (entry && entry->size() > tk::SkinArchive::kMaxEntrySize) std::abort();
    }
    archive.close();
    if (archive.isOpen() || archive.read(names.front())) std::abort();
    return 0;
}
