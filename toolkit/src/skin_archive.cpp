/*
 * Serves skin files out of a zip archive held in memory. open keeps the archive bytes in the
 * object and gives minizip callbacks that read them through a MemoryView, then indexes each entry
 * name to its directory position; read seeks to an entry through that index and inflates it under
 * a size limit. One mutex guards the handle, index and buffer, so open, close, isOpen and read
 * exclude one another, and skin() returns the one shared archive.
 */
#include "toolkit/skin_archive.h"

#include <minizip/unzip.h>

#include <cstring>

namespace tk {

namespace {

// minizip I/O over a QByteArray: the "file name" handed to unzOpen2_64 is the
// address of the Memory record.
struct MemoryView {
    // The archive bytes held by the owning SkinArchive; the view does not own them.
    const QByteArray* data;
    // The read position, also held by the SkinArchive, which open resets to 0.
    qint64* pos;
};

voidpf ZCALLBACK memOpen(voidpf opaque, const void* filename, int mode) {
    (void)opaque;
    // Any mode other than plain reading is refused; the stream handed back is the view that open
    // passed as the file name.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return const_cast<void*>(filename);
}

uLong ZCALLBACK memRead(voidpf opaque, voidpf stream, void* buf, uLong size) {
    (void)opaque;
    auto* view = static_cast<MemoryView*>(stream);
    const qint64 total = view->data->size();
    const qint64 pos = *view->pos;
    // A read at or past the end, or at a negative position, returns 0 bytes, which minizip treats
    // as end of file.
    if (pos < 0 || pos >= total) return 0;
    // Example: with 100 bytes in total, pos 90 and size 16, this copies 10 bytes and leaves pos at
    // 100.
    const qint64 n = std::min<qint64>(static_cast<qint64>(size), total - pos);
    std::memcpy(buf, view->data->constData() + pos, static_cast<size_t>(n));
    *view->pos = pos + n;
    return static_cast<uLong>(n);
}

// Writing always fails, so the archive is read only.
uLong ZCALLBACK memWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK memTell(voidpf opaque, voidpf stream) {
    (void)opaque;
    return static_cast<ZPOS64_T>(*static_cast<MemoryView*>(stream)->pos);
}

long ZCALLBACK memSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
    (void)opaque;
    auto* view = static_cast<MemoryView*>(stream);
    const qint64 total = view->data->size();
    qint64 base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = *view->pos;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = total;
            break;
        default:
            return -1;
    }
    // The offset is unsigned, so it is bounded by the size before the signed addition; the target
    // must then lie within 0 to total, and total itself is allowed.
    if (offset > static_cast<ZPOS64_T>(total)) return -1;
    const qint64 target = base + static_cast<qint64>(offset);
    if (target < 0 || target > total) return -1;
    *view->pos = target;
    return 0;
}

int ZCALLBACK memClose(voidpf, voidpf) { return 0; }
int ZCALLBACK memError(voidpf, voidpf) { return 0; }

}  // namespace

SkinArchive::~SkinArchive() { close(); }

bool SkinArchive::open(const QByteArray& data) {
    std::lock_guard lock(mutex_);
    // Reopening first drops the previous handle and index.
    if (zip_) {
        unzClose(static_cast<unzFile>(zip_));
        zip_ = nullptr;
    }
    index_.clear();
    // The bytes live in the member so the callbacks read a buffer that lasts as long as the
    // handle.
    memory_.data = data;
    memory_.pos = 0;
    // An empty archive fails without opening a handle.
    if (data.isEmpty()) return false;
    // The view must outlive the handle: keep it beside the data.
    auto* view = new MemoryView{&memory_.data, &memory_.pos};
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = memOpen;
    funcs.zread_file = memRead;
    funcs.zwrite_file = memWrite;
    funcs.ztell64_file = memTell;
    funcs.zseek64_file = memSeek;
    funcs.zclose_file = memClose;
    funcs.zerror_file = memError;
    funcs.opaque = nullptr;
    // minizip passes view to memOpen as the file name, and memOpen returns it as the stream for
    // every later callback.
    zip_ = unzOpen2_64(view, &funcs);
    if (!zip_) {
        delete view;
        memory_.data.clear();
        return false;
    }
    view_ = view;
    indexEntries();
    return true;
}

void SkinArchive::indexEntries() {
    index_.clear();
    auto zip = static_cast<unzFile>(zip_);
    // Names that do not fit this buffer with a byte to spare are left out of the index.
    char name[1024];
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
                UNZ_OK ||
            info.size_filename >= sizeof name)
            continue;  // a name too long for any path the skin asks for
        unz64_file_pos pos{};
        if (unzGetFilePos64(zip, &pos) != UNZ_OK) continue;
        // The first of two equal names wins, as a directory scan finds it.
        const QByteArray key(name, static_cast<qsizetype>(info.size_filename));
        if (!index_.contains(key))
            index_.insert(key, Position{pos.pos_in_zip_directory, pos.num_of_file});
    }
}

void SkinArchive::close() {
    std::lock_guard lock(mutex_);
    if (zip_) unzClose(static_cast<unzFile>(zip_));
    zip_ = nullptr;
    index_.clear();
    // The view is freed only after the handle that used it is closed.
    delete static_cast<MemoryView*>(view_);
    view_ = nullptr;
    memory_.data.clear();
}

bool SkinArchive::isOpen() const {
    std::lock_guard lock(mutex_);
    return zip_ != nullptr;
}

std::optional<QByteArray> SkinArchive::read(const QString& path) const {
    std::lock_guard lock(mutex_);
    if (!zip_) return std::nullopt;
    auto zip = static_cast<unzFile>(zip_);
    // Only names recorded by indexEntries can be read.
    const auto at = index_.constFind(path.toUtf8());
    if (at == index_.constEnd()) return std::nullopt;
    const unz64_file_pos pos{at->directoryOffset, at->entryNumber};
    if (unzGoToFilePos64(zip, &pos) != UNZ_OK) return std::nullopt;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    // An entry that declares more than kMaxEntrySize is refused before any inflating.
    if (info.uncompressed_size > static_cast<ZPOS64_T>(kMaxEntrySize)) return std::nullopt;
    if (unzOpenCurrentFilePassword(zip, nullptr) != UNZ_OK) return std::nullopt;
    // Read in chunks rather than trusting the declared size of a damaged entry.
    QByteArray out;
    char chunk[16384];
    int n = 0;
    bool ok = true;
    while ((n = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0) {
        // The limit is checked again on the bytes actually produced; a read error (n below 0) or a
        // total that differs from the declared size also yields nothing.
        if (out.size() + n > kMaxEntrySize) {
            ok = false;
            break;
        }
        out.append(chunk, n);
    }
    if (n < 0) ok = false;
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;  // CRC mismatch lands here
    if (!ok || static_cast<ZPOS64_T>(out.size()) != info.uncompressed_size) return std::nullopt;
    return out;
}

SkinArchive& skin() {
    static SkinArchive archive;
    return archive;
}

}  // namespace tk
