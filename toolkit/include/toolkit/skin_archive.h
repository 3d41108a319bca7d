// The skin archive: a ZIP held in memory, read by path.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <mutex>
#include <optional>

namespace tk {

class SkinArchive {
public:
    SkinArchive() = default;
    ~SkinArchive();
    SkinArchive(const SkinArchive&) = delete;
    SkinArchive& operator=(const SkinArchive&) = delete;

    // Opens the archive held in data (not copied when it was made with
    // QByteArray::fromRawData). Any archive opened before is closed first.
    // Returns false for data that is not a readable ZIP.
    bool open(const QByteArray& data);
    void close();
    bool isOpen() const;

    // The whole entry at path ("/" separated, case-sensitive), or nothing
    // when it is missing, encrypted, larger than the limit or fails its CRC.
    std::optional<QByteArray> read(const QString& path) const;

    static constexpr qint64 kMaxEntrySize = 16 * 1024 * 1024;

private:
    struct Memory {
        QByteArray data;
        qint64 pos = 0;
    };
    // Where each entry's record is, by name, found in one pass at open: each
    // read then goes straight to it instead of scanning the directory.
    struct Position {
        quint64 directoryOffset = 0, entryNumber = 0;
    };
    void indexEntries();

    mutable std::mutex mutex_;  // minizip keeps one current entry per handle
    Memory memory_;
    QHash<QByteArray, Position> index_;
    void* view_ = nullptr;  // minizip's stream handle over memory_
    void* zip_ = nullptr;
};

// The archive every skin, layout, image and language file is read from.
SkinArchive& skin();

}  // namespace tk
