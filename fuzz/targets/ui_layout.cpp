// A layout's .ui text as the toolkit scans it before building: the pages of
// stacked widgets built on first show are cut out. The input is the names of
// the lazy stacks separated by ",", a newline, then the .ui text.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "ui_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string_view names = in.until("\n");
    const auto rest = in.rest();
    const QStringList stacks =
        QString::fromUtf8(names.data(), static_cast<qsizetype>(names.size()))
            .split(QLatin1Char(','));
    const QByteArray ui(reinterpret_cast<const char*>(rest.data()),
                        static_cast<qsizetype>(rest.size()));

    QList<tk::DeferredPage> pages;
    const QByteArray out = tk::splitDeferredPages(ui, stacks, pages);
    // A page is replaced by its empty element with its own properties: the
    // document never grows, and nothing is cut when no page was found.
    if (out.size() > ui.size()) std::abort();
    if (pages.isEmpty() && out != ui) std::abort();
    for (const tk::DeferredPage& page : pages) {
        if (!page.document.startsWith("<?xml") || !page.document.endsWith("</ui>\n")) std::abort();
        if (page.document.size() > ui.size() + 64) std::abort();
    }
    return 0;
}
