// Reading a layout's .ui text without building it: the pages of stacked
// widgets that are built only when first shown are cut out of the document.
// QtCore alone, so that the scanner is tested and fuzzed without widgets.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tk {

struct DeferredPage {
    QString name;
    QByteArray document;  // a whole .ui document with the page as its root
};

// Cuts the pages of the stacked widgets named in lazyStacks, other than each
// one's current page, out of the .ui text: each stays as an empty element
// with its own properties, and its whole element is returned as a document of
// its own. Text that does not scan is left as it is (pages then untouched).
QByteArray splitDeferredPages(const QByteArray& ui, const QStringList& lazyStacks,
                              QList<DeferredPage>& pages);

}  // namespace tk
