// The language manifest and a string file, as the language service reads
// them: "key=text" lines. The input is the manifest, two NUL bytes, then the
// string file. Every entry parsed is what the table gives for its key.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "toolkit/strings.h"

namespace {

QByteArray bytesOf(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const QByteArray manifestText = bytesOf(in.until(std::string_view("\0\0", 2)));
    const QByteArray stringsText = bytesOf(in.until(std::string_view("\0\0", 2)));

    // The manifest: language names to folders.
    const auto manifest = tk::parseEntries(manifestText);
    for (const QString& line : tk::readLines(manifestText)) {
        if (line != tk::trimBlanks(line)) std::abort();  // lines come trimmed
        if (const auto e = tk::parseEntry(line); e && (e->first.isEmpty() || e->second.isEmpty()))
            std::abort();
    }
    const QString english = manifest.value(QStringLiteral("English"));
    (void)english.contains(QLatin1Char('/'));

    // The string file, through the table the program looks texts up in.
    tk::StringTable table;
    table.load(stringsText);
    const auto entries = tk::parseEntries(stringsText);
    if (table.size() != entries.size()) std::abort();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        QString want = it.value();
        want.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
        want.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        if (table.text(it.key()) != want) std::abort();
    }
    if (!table.text(QStringLiteral("DAS_NO_SUCH_KEY_IN_ANY_FILE")).isEmpty() &&
        !entries.contains(QStringLiteral("DAS_NO_SUCH_KEY_IN_ANY_FILE")))
        std::abort();
    return 0;
}
