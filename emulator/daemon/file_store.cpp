/*
 * Keeps each drive key's sectors in an image file under dir_, opened on first use and kept open in
 * files_. read and write hold mu_ for the whole transfer, so fileFor always runs under it.
 */
#include "file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace emu {

FileStore::FileStore(std::string dir) : dir_(std::move(dir)) { ::mkdir(dir_.c_str(), 0755); }

// Called with mu_ held. A failed open is not cached, so the next access tries again.
int FileStore::fileFor(const std::string& key) {
    auto it = files_.find(key);
    if (it != files_.end()) return it->second.get();
    Fd fd(::open((dir_ + "/" + key + ".img").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return -1;
    const int raw = fd.get();
    files_.emplace(key, std::move(fd));
    return raw;
}

bool FileStore::read(const std::string& key, std::uint64_t lba, wire::Sector& out) {
    std::lock_guard lock(mu_);
    // Zeroed first, so a read that reaches the file's end early leaves the rest of the sector
    // zero.
    out.fill(0);
    const int fd = fileFor(key);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done,
                                  static_cast<off_t>(lba * wire::kSector + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // past the end of the sparse file: zeros
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool FileStore::write(const std::string& key, std::uint64_t lba, const wire::Sector& in) {
    std::lock_guard lock(mu_);
    const int fd = fileFor(key);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < in.size()) {
        const ssize_t n = ::pwrite(fd, in.data() + done, in.size() - done,
                                   static_cast<off_t>(lba * wire::kSector + done));
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace emu
