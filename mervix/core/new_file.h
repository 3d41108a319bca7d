// Writing a copy under the first free name of a series, never over
// anything that exists: "name", "name(1)", "name(2)", ...
#pragma once

#include <QByteArray>
#include <QString>

namespace mervix {

// Creates folder/baseName, or the first of folder/baseName(1), (2), ...
// that does not exist, and writes bytes into it. Returns the file's path, or
// empty when nothing could be written (no partial file is left behind).
QString writeNewFile(const QString& folder, const QString& baseName, const QByteArray& bytes);

}  // namespace mervix
