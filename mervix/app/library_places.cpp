/*
 * Lists the paths the loader would try for a library name, in search order, so a message can name
 * them.
 */
#include "library_places.h"

#include <QCoreApplication>
#include <QDir>

namespace mervix {

QStringList librarySearchPlaces(const std::string& library) {
    const QString name = QString::fromStdString(library);
    if (name.isEmpty()) return {};
    if (name.contains(QLatin1Char('/'))) return {name};
    QStringList folders;
    // Empty fields, as from a leading, trailing or doubled colon, are skipped.
    for (const QString& dir : qEnvironmentVariable("LD_LIBRARY_PATH").split(QLatin1Char(':')))
        if (!dir.isEmpty()) folders << dir;
    // The run path the program carries ($ORIGIN/../lib).
    if (QCoreApplication::instance())
        folders << QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/../lib"));
    QStringList places;
    for (const QString& dir : folders) places << QDir(dir).filePath(name);
    places << QStringLiteral("/etc/ld.so.cache");
    for (const char* dir : {"/lib", "/usr/lib"})
        places << QDir(QString::fromLatin1(dir)).filePath(name);
    // A folder named both in LD_LIBRARY_PATH and as the run path would be listed twice; the first
    // is kept.
    places.removeDuplicates();
    return places;
}

}  // namespace mervix
