#define FUSE_USE_VERSION 31
#include "fuse_fs.h"

#include <fuse.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "control.h"
#include "mounts.h"
#include "stale_mount.h"

namespace emu {
namespace {

constexpr char kControl[] = "/control";
constexpr char kStatus[] = "/status";

// What one open of the control file has written so far: the text is carried
// out whole when the file is closed, never piece by piece as FUSE splits it.
struct ControlText {
    std::mutex mu;
    std::string text;
    bool tooLong = false;
};

MountedFs& fs() { return *static_cast<MountedFs*>(fuse_get_context()->private_data); }

std::optional<DriveDesc> driveOf(const char* path) {
    if (path[0] != '/') return std::nullopt;
    for (auto& d : fs().enclosure().drives())
        if (d.name == path + 1) return d;
    return std::nullopt;
}

int errnoOf(Io io) {
    switch (io) {
        case Io::Ok:
            return 0;
        case Io::NoDrive:
            return -ENXIO;
        default:
            return -EIO;
    }
}

int getattrOp(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    st->st_nlink = 1;
    if (std::strcmp(path, kControl) == 0) {
        st->st_mode = S_IFREG | 0600;
        return 0;
    }
    if (std::strcmp(path, kStatus) == 0) {
        st->st_mode = S_IFREG | 0444;
        return 0;
    }
    if (auto d = driveOf(path)) {
        st->st_mode = S_IFREG | 0600;
        st->st_size = static_cast<off_t>(d->sectors * wire::kSector);
        st->st_blocks = static_cast<blkcnt_t>(d->sectors);
        return 0;
    }
    return -ENOENT;
}

int readdirOp(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    for (const char* n : {".", "..", "control", "status"})
        fill(buf, n, nullptr, 0, fuse_fill_dir_flags{});
    for (auto& d : fs().enclosure().drives())
        fill(buf, d.name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int openOp(const char* path, fuse_file_info* fi) {
    fi->direct_io = 1;  // no page cache between the host and the mailbox
    fi->keep_cache = 0;
    fi->fh = 0;
    if (std::strcmp(path, kStatus) == 0) {
        if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
        // One snapshot per open, so a reader sees one consistent text.
        fi->fh = reinterpret_cast<std::uint64_t>(new std::string(fs().statusText()));
        return 0;
    }
    if (std::strcmp(path, kControl) == 0) {
        fi->fh = reinterpret_cast<std::uint64_t>(new ControlText);
        return 0;
    }
    return driveOf(path) ? 0 : -ENOENT;
}

int releaseOp(const char* path, fuse_file_info* fi) {
    if (std::strcmp(path, kControl) == 0)
        delete reinterpret_cast<ControlText*>(fi->fh);
    else
        delete reinterpret_cast<std::string*>(fi->fh);
    fi->fh = 0;
    return 0;
}

// Appends to the open's text; past the limit the text is spoilt as a whole.
// Offsets are not looked at: appending opens write at 0 every time.
int controlWrite(fuse_file_info* fi, const char* buf, size_t size) {
    auto& c = *reinterpret_cast<ControlText*>(fi->fh);
    std::lock_guard lock(c.mu);
    if (c.tooLong || c.text.size() + size > kMaxControlText) {
        c.tooLong = true;
        c.text.clear();
        return -EFBIG;
    }
    c.text.append(buf, size);
    return static_cast<int>(size);
}

// close() of the control file: the text written through this open is checked
// whole and carried out, or refused.
int flushOp(const char* path, fuse_file_info* fi) {
    if (std::strcmp(path, kControl) != 0 || !fi->fh) return 0;
    auto& c = *reinterpret_cast<ControlText*>(fi->fh);
    std::lock_guard lock(c.mu);
    if (c.text.empty() && !c.tooLong) return 0;  // read only, or already carried out
    const ControlResult r = c.tooLong ? ControlResult{false, "the text is longer than " +
                                                                 std::to_string(kMaxControlText) +
                                                                 " bytes; nothing was done"}
                                      : runControl(fs().enclosure(), c.text);
    c.text.clear();
    c.tooLong = false;
    fs().setLastControl((r.ok ? "ok" : "error: " + r.message) + "\n");
    if (!r.ok) {
        std::fprintf(stderr, "volkit-emu: control: %s\n", r.message.c_str());
        return -EINVAL;
    }
    fs().changed();
    return 0;
}

int truncateOp(const char* path, off_t size, fuse_file_info*) {
    if (std::strcmp(path, kControl) == 0) return 0;  // "echo ... > control" truncates first
    if (auto d = driveOf(path))
        return static_cast<std::uint64_t>(size) == d->sectors * wire::kSector ? 0 : -EPERM;
    return std::strcmp(path, kStatus) == 0 ? -EACCES : -ENOENT;
}

int textRead(const std::string& text, char* buf, size_t size, off_t off) {
    if (off < 0 || static_cast<std::size_t>(off) >= text.size()) return 0;
    const std::size_t n = std::min(size, text.size() - static_cast<std::size_t>(off));
    std::memcpy(buf, text.data() + off, n);
    return static_cast<int>(n);
}

// Drive transfers go sector by sector; a partial sector is read, changed and
// written back so that any byte range works.
int driveIo(const DriveDesc& d, char* buf, size_t size, off_t off, bool writing) {
    if (off < 0) return -EINVAL;
    const std::uint64_t end =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(off) + size, d.sectors * wire::kSector);
    if (static_cast<std::uint64_t>(off) >= end) return writing && size ? -ENOSPC : 0;
    Enclosure& e = fs().enclosure();
    bool shortened = false;
    std::uint64_t pos = static_cast<std::uint64_t>(off);
    while (pos < end) {
        const std::uint64_t lba = pos / wire::kSector;
        const std::size_t in = pos % wire::kSector;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(wire::kSector - in, end - pos));
        wire::Sector s{};
        char* p = buf + (pos - static_cast<std::uint64_t>(off));
        Io io = Io::Ok;
        if (!writing || n < wire::kSector) io = e.read(d.name, lba, s);
        if (io == Io::Short) shortened = true, io = Io::Ok;
        if (io != Io::Ok) return errnoOf(io);
        if (writing) {
            std::memcpy(s.data() + in, p, n);
            io = e.write(d.name, lba, s);
            if (io == Io::Short)
                return static_cast<int>((pos - static_cast<std::uint64_t>(off)) + n / 2);
            if (io != Io::Ok) return errnoOf(io);
        } else {
            std::memcpy(p, s.data() + in, n);
        }
        pos += n;
        if (shortened) return static_cast<int>((pos - static_cast<std::uint64_t>(off)) - n / 2);
    }
    return static_cast<int>(end - static_cast<std::uint64_t>(off));
}

int readOp(const char* path, char* buf, size_t size, off_t off, fuse_file_info* fi) {
    if (std::strcmp(path, kStatus) == 0)
        return textRead(*reinterpret_cast<std::string*>(fi->fh), buf, size, off);
    if (std::strcmp(path, kControl) == 0) return textRead(fs().lastControl(), buf, size, off);
    auto d = driveOf(path);
    return d ? driveIo(*d, buf, size, off, false) : -ENXIO;
}

int writeOp(const char* path, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    if (std::strcmp(path, kControl) == 0) return controlWrite(fi, buf, size);
    auto d = driveOf(path);
    if (!d) return -ENXIO;
    const int n = driveIo(*d, const_cast<char*>(buf), size, off, true);
    // A configuration or a flash write arrives as a drive write.
    if (n > 0) fs().changed();
    return n;
}

fuse_operations makeOps() {
    fuse_operations ops{};
    ops.getattr = getattrOp;
    ops.readdir = readdirOp;
    ops.open = openOp;
    ops.release = releaseOp;
    ops.truncate = truncateOp;
    ops.read = readOp;
    ops.write = writeOp;
    ops.flush = flushOp;
    return ops;
}

}  // namespace

MountedFs::MountedFs(Enclosure& e, std::function<std::string()> status,
                     std::function<void()> changed)
    : e_(e), status_(std::move(status)), changed_(std::move(changed)) {}

void MountedFs::changed() {
    if (changed_) changed_();
}

const fuse_operations& MountedFs::operations() {
    static const fuse_operations ops = makeOps();
    return ops;
}

std::string MountedFs::lastControl() {
    std::lock_guard lock(mu_);
    return lastControl_;
}

void MountedFs::setLastControl(std::string s) {
    std::lock_guard lock(mu_);
    lastControl_ = std::move(s);
}

FuseSession::FuseSession(MountedFs& fs, std::string point) : point_(std::move(point)) {
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    fuse_opt_add_arg(&args, "volkit-emu");
    // Named in the mount table, so that a successor can tell a mount left by
    // a killed daemon from anyone else's.
    fuse_opt_add_arg(&args, "-o");
    const std::string named = std::string("fsname=") + kFsName + ",subtype=" + kFsName;
    fuse_opt_add_arg(&args, named.c_str());
    fuse_ = fuse_new(&args, &MountedFs::operations(), sizeof(fuse_operations), &fs);
    fuse_opt_free_args(&args);
    if (!fuse_)
        error_ = "cannot set up FUSE";
    else if (fuse_mount(fuse_, point_.c_str()) != 0)
        error_ = "cannot mount on " + point_;
    else
        mounted_ = true;
}

FuseSession::~FuseSession() {
    // The mount is gone already (see stop); this releases the session's hold
    // on it without a second unmount.
    if (mounted_) fuse_unmount(fuse_);
    if (fuse_) fuse_destroy(fuse_);
}

void FuseSession::serve() { fuse_loop_mt(fuse_, 0); }

void FuseSession::stop() {
    fuse_exit(fuse_);
    detachMount(point_);
}

}  // namespace emu
