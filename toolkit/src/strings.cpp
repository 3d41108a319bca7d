/*
 * Parses key=value string tables and finds resource bytes. Lines lose a leading UTF-8 byte order
 * mark and their blanks. A line counts only when it splits into one non-empty key and one
 * non-empty value. StringTable keeps the result under a mutex, and strings() is the shared table.
 */
#include "toolkit/strings.h"

#include <QFile>

#include "toolkit/skin_archive.h"

namespace tk {

namespace {
// Blank means code units 0 to 29 and the space, so the carriage return left by a CRLF line end is
// trimmed.
bool isBlank(QChar c) { return c.unicode() <= 29 || c.unicode() == 32; }
}  // namespace

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QStringList readLines(const QByteArray& data) {
    QByteArray bytes = data;
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);  // a UTF-8 byte order mark
    QStringList lines;
    for (const QByteArray& raw : bytes.split('\n')) {
        QString line = trimBlanks(QString::fromUtf8(raw));
        if (!line.isEmpty()) lines.append(line);
    }
    return lines;
}

std::optional<std::pair<QString, QString>> parseEntry(const QString& line) {
    // Empty pieces are dropped, so "a==b" parses as a and b, while "a=b=c" gives three pieces and
    // is refused.
    const QStringList pieces = line.split(QLatin1Char('='), Qt::SkipEmptyParts);
    if (pieces.size() != 2) return std::nullopt;
    QString key = trimBlanks(pieces[0]);
    QString value = trimBlanks(pieces[1]);
    if (key.isEmpty() || value.isEmpty() || key.contains(QLatin1Char(';'))) return std::nullopt;
    return std::make_pair(std::move(key), std::move(value));
}

QHash<QString, QString> parseEntries(const QByteArray& data) {
    QHash<QString, QString> entries;
    for (const QString& line : readLines(data)) {
        // A later line with the same key replaces the earlier one.
        if (auto entry = parseEntry(line)) entries.insert(entry->first, entry->second);
    }
    return entries;
}

void StringTable::load(const QByteArray& data) {
    // Parsed before the lock is taken, so readers wait only for the swap.
    auto entries = parseEntries(data);
    std::lock_guard lock(mutex_);
    table_ = std::move(entries);
}

void StringTable::clear() {
    std::lock_guard lock(mutex_);
    table_.clear();
}

QString StringTable::text(const QString& key) const {
    QString value;
    {
        std::lock_guard lock(mutex_);
        value = table_.value(key);
    }
    // Escapes are expanded on each lookup, turning the two characters \n in a value into a
    // newline; a missing key gives an empty string.
    value.replace(QLatin1String("\\r"), QLatin1String("\r"));
    value.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return value;
}

int StringTable::size() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(table_.size());
}

StringTable& strings() {
    static StringTable table;
    return table;
}

QString text(const char* key) { return strings().text(QString::fromLatin1(key)); }

std::optional<QByteArray> readResource(const QString& path) {
    // While a skin is open, paths are read only from it; a path missing from the archive does not
    // fall back to the file system.
    if (skin().isOpen()) return skin().read(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace tk
