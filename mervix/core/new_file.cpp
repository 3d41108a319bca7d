#include "new_file.h"

#include <QFile>
#include <QFileInfo>

namespace mervix {

QString writeNewFile(const QString& folder, const QString& baseName, const QByteArray& bytes) {
    if (folder.isEmpty()) return {};
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    const QString base = dir + baseName;
    constexpr int kMaxTries = 100000;
    for (int n = 0; n < kMaxTries; ++n) {
        const QString target =
            n == 0 ? base : base + QLatin1Char('(') + QString::number(n) + QLatin1Char(')');
        // A dangling link counts as taken: writing through it would land
        // somewhere else.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) continue;
        QFile out(target);
        // NewOnly refuses a name that appeared since the test above.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(target)) continue;
            return {};
        }
        const bool written = out.write(bytes) == bytes.size() && out.flush();
        out.close();
        if (!written || out.error() != QFileDevice::NoError) {
            out.remove();
            return {};
        }
        return target;
    }
    return {};
}

}  // namespace mervix
