/*
 * Keeps the event log file. One mutex serialises load, append, clear, epoch and saveCopy. epoch_
 * counts clears, and append reports the epoch in force when it wrote, so a line can be matched
 * against a clear made since.
 */
#include "event_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "new_file.h"

namespace mervix {

QString EventLog::defaultPath() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or relative XDG_DATA_HOME falls back to ~/.local/share, as the XDG base directory
    // rules require.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QLatin1Char('/') + QLatin1String(kFolderName) + QStringLiteral("/log");
}

EventLog::EventLog(QString path) : path_(std::move(path)) {}

bool EventLog::createFolder() const { return QDir().mkpath(QFileInfo(path_).absolutePath()); }

LogLines EventLog::load() const {
    std::lock_guard lock(mutex_);
    QFile file(path_);
    // A missing or unreadable file reads as an empty log.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return LogLines::fromFile(file.readAll());
}

EventLog::Appended EventLog::append(const LogEntry& entry) {
    // The line is encoded and terminated with CRLF before the lock is taken, so the lock covers
    // only the file write.
    QByteArray line = encodeLogLine(entry);
    line += "\r\n";
    std::lock_guard lock(mutex_);
    Appended result;
    result.epoch = epoch_;
    QFile file(path_);
    // Unbuffered: the line goes out in one write at the file's end, so a
    // reader of the file never sees part of it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return result;
    // written is false on a short or failed write; result.epoch is set even when open fails.
    result.written = file.write(line) == line.size();
    return result;
}

std::uint64_t EventLog::clear() {
    std::lock_guard lock(mutex_);
    QFile::remove(path_);
    return ++epoch_;
}

std::uint64_t EventLog::epoch() const {
    std::lock_guard lock(mutex_);
    return epoch_;
}

QString EventLog::saveCopy(const QString& folder) const {
    if (folder.isEmpty()) return {};
    std::lock_guard lock(mutex_);
    QFile source(path_);
    if (!source.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = source.readAll();
    // A read error yields no copy rather than a partial one.
    if (source.error() != QFileDevice::NoError) return {};

    return writeNewFile(folder, QLatin1String(kSaveBaseName), bytes);
}

}  // namespace mervix
