// The event log file: one per user, appended by monitoring, loaded once at
// start, copied or deleted at the user's request.
//
// All operations on the file are serialised by one lock, so a Save or a
// Clear on the UI thread never meets half a line of an append from the
// monitoring thread: a copy holds whole lines only, and a line is either in
// the file that Clear deletes or in the file created after it. The epoch
// tells the page which rows went with a cleared file (see append()).
#pragma once

#include <QString>
#include <cstdint>
#include <mutex>

#include "log_entry.h"
#include "log_line.h"

namespace mervix {

class EventLog {
public:
    // The log of the user: "$XDG_DATA_HOME/DedazidIvorAduzevi/log", with
    // ~/.local/share when XDG_DATA_HOME is unset or not absolute.
    static QString defaultPath();
    static constexpr const char* kFolderName = "DedazidIvorAduzevi";
    static constexpr const char* kSaveBaseName = "DedazidIvorAduzeviLog";

    explicit EventLog(QString path);
    const QString& path() const { return path_; }

    // Creates the file's folder with every missing parent; false on failure
    // (not reported to the user: later appends then fail silently).
    bool createFolder() const;

    // The entries of the file; none when it cannot be read.
    LogLines load() const;

    struct Appended {
        bool written = false;     // false: the line is lost (folder or disk)
        std::uint64_t epoch = 0;  // the clear count when it was appended
    };
    // Appends one line at the end of the file, creating it when missing,
    // in a single write.
    Appended append(const LogEntry& entry);

    // Deletes the file. Returns the new epoch: a row whose append carries an
    // older epoch was in the deleted file and is dropped with it.
    std::uint64_t clear();
    std::uint64_t epoch() const;

    // Copies the file into folder under the first free name of
    // "DedazidIvorAduzeviLog", "DedazidIvorAduzeviLog(1)", ... never
    // overwriting anything. The target's path, or empty when there is no
    // log file or the copy failed (nothing partial is left behind).
    QString saveCopy(const QString& folder) const;

private:
    QString path_;
    mutable std::mutex mutex_;
    std::uint64_t epoch_ = 0;
};

}  // namespace mervix
