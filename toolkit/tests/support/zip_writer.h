// Builds ZIP archives in memory for tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace tk::testing {

using ZipEntries = QList<QPair<QString, QByteArray>>;

// A deflated ZIP holding entries in order; empty on failure.
QByteArray makeZip(const ZipEntries& entries);

}  // namespace tk::testing
