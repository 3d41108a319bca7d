// The event log's line format: four fields joined by "," and ended by CRLF,
// UTF-8. A field's own "%", ",", CR and LF are written as "%25", "%2C",
// "%0D" and "%0A", and an empty field as a lone "%", so that every entry
// reads back whole; a reader that knows nothing of this still sees four
// fields. Lines written before this escaping load as they always did.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <utility>
#include <vector>

#include "log_entry.h"

namespace mervix {

// The line of an entry, without its line end.
QByteArray encodeLogLine(const LogEntry& entry);

// The entry of one line (a trailing CR or LF is ignored): the line is split
// at commas and empty pieces are dropped; exactly four pieces make an entry.
std::optional<LogEntry> decodeLogLine(QByteArrayView line);

// True when decodeLogLine would give an entry, without building it.
bool isLogLine(QByteArrayView line);

// Entries kept in their line form: about the file's own size in memory, so
// that a log of a hundred thousand entries stays small. Each is decoded
// when asked for.
class LogLines {
public:
    // The entries of a whole file's bytes; lines that are not entries are
    // skipped.
    static LogLines fromFile(QByteArray bytes);

    void append(const LogEntry& entry);
    void clear();
    std::size_t size() const { return spans_.size(); }
    bool empty() const { return spans_.empty(); }
    LogEntry at(std::size_t i) const;
    QByteArrayView line(std::size_t i) const;

private:
    QByteArray bytes_;
    std::vector<std::pair<qsizetype, qsizetype>> spans_;  // offset, length
};

}  // namespace mervix
