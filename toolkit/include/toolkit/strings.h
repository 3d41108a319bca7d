// The language service: a string table filled from one "key=text" file.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <utility>

namespace tk {

// Removes leading and trailing blanks and control characters (code 29 or
// below, and 32).
QString trimBlanks(const QString& text);

// Cuts UTF-8 text at line feeds, trims each line and drops empty ones.
QStringList readLines(const QByteArray& data);

// One "key=text" entry, or nothing for a line that is not one: the line must
// split at "=" into exactly two non-empty pieces (runs of "=" count as one
// separator), and a key holding ";" marks a comment.
std::optional<std::pair<QString, QString>> parseEntry(const QString& line);

// All entries of a file; a later key replaces an earlier one.
QHash<QString, QString> parseEntries(const QByteArray& data);

class StringTable {
   public:
    // Replaces the table with the entries of data.
    void load(const QByteArray& data);
    void clear();
    // The text for key, empty when the key is missing. The two-character
    // sequences "\r" and "\n" become a carriage return and a line feed.
    QString text(const QString& key) const;
    int size() const;

   private:
    mutable std::mutex mutex_;
    QHash<QString, QString> table_;
};

StringTable& strings();

// Shorthand for strings().text(key).
QString text(const char* key);

// A file of the skin: from the archive when one is open, else from the file
// system.
std::optional<QByteArray> readResource(const QString& path);

}  // namespace tk
