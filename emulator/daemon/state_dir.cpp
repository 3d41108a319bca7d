/*
 * Keeps the daemon's persistent state in a folder held through an exclusive flock for the lifetime
 * of the StateDir. The constructor checks every entry's type before it creates anything. load
 * reads state.json and both flash banks into the enclosure. save and saveIfChanged write back only
 * what differs from the copies kept in lastJson_, lastMaterial_ and lastFlash_, and each file goes
 * through writeAtomically. mu_ serializes load and both saves; the serving file records the mount
 * folder for a successor.
 */
#include "state_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "json_state.h"

namespace emu {
namespace {

std::string flashPath(const std::string& dir, int bank) {
    return dir + "/flash" + std::to_string(bank) + ".bin";
}

// Refuses an entry of the wrong type; a missing one is fine.
void requireType(const std::string& path, bool folder) {
    struct stat st {};
    // lstat does not follow links, so a symlink in place of a file or folder is refused as the
    // wrong type.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw StateDirError("cannot look at " + path + ": " + std::strerror(errno));
    }
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        throw StateDirError(path + (folder ? " is not a folder" : " is not a plain file"));
}

std::string readWhole(const std::string& path) {
    // The file is read in binary mode, as a whole; an open failure or a bad stream throws.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw StateDirError("cannot read " + path + ": " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw StateDirError("cannot read " + path);
    return text.str();
}

// The description without what time alone moves on.
std::string materialOf(nlohmann::json j) {
    // Two descriptions that differ only in now_ms or in some array's rebuild_progress give equal
    // material. j is taken by value, so the caller's JSON keeps these fields.
    j.erase("now_ms");
    if (auto a = j.find("arrays"); a != j.end() && a->is_array())
        for (auto& array : *a)
            if (array.is_object()) array.erase("rebuild_progress");
    return jsonText(j);
}

}  // namespace

bool writeAtomically(const std::string& path, const void* data, std::size_t n) {
    // The temporary sits beside the target so that rename stays within one filesystem and replaces
    // the file atomically. A leftover .tmp file is truncated.
    const std::string tmp = path + ".tmp";
    {
        Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) return false;
        const auto* p = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd.get(), p + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            // A write of zero bytes is treated as failure, since retrying it could loop forever.
            if (w <= 0) return false;
            done += static_cast<std::size_t>(w);
        }
        // The data is synced before the rename so the renamed file never appears without its
        // content. fd is closed at the end of this block, before the rename.
        if (::fsync(fd.get()) != 0) return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) return false;
    const auto slash = path.rfind('/');
    // The folder keeps its trailing slash, for example "/s/state.json" gives "/s/". A bare file
    // name syncs ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Syncing the folder makes the rename itself survive a crash.
    return dir && ::fsync(dir.get()) == 0;
}

StateDir::StateDir(std::string dir) : dir_(std::move(dir)) {
    // An existing path is accepted here; the stat that follows refuses it if it is not a folder.
    if (::mkdir(dir_.c_str(), 0755) != 0 && errno != EEXIST)
        throw StateDirError("cannot create state folder " + dir_ + ": " + std::strerror(errno));
    struct stat st {};
    if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw StateDirError("state folder " + dir_ + " is not a folder");
    // The lock's type is checked before opening it, so a folder or link in its place is refused
    // rather than opened.
    requireType(dir_ + "/lock", false);
    lock_.reset(::open((dir_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock_) throw StateDirError("cannot open " + dir_ + "/lock: " + std::strerror(errno));
    // LOCK_NB makes a second daemon fail at once instead of waiting. The lock lasts as long as
    // lock_ stays open.
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0)
        throw StateDirError("state folder " + dir_ + " is in use by another volkit-emu");
    // Every entry is looked at before anything is created, so that a damaged
    // folder is refused as it is.
    requireType(statePath(), false);
    requireType(flashPath(dir_, 0), false);
    requireType(flashPath(dir_, 1), false);
    requireType(servingPath(), false);
    requireType(imagesDir(), true);
    // images/ is created only after every check has passed.
    if (::mkdir(imagesDir().c_str(), 0755) != 0 && errno != EEXIST)
        throw StateDirError("cannot create " + imagesDir() + ": " + std::strerror(errno));
}

bool StateDir::hasState() const { return ::access(statePath().c_str(), F_OK) == 0; }

void StateDir::load(Enclosure& e) {
    // Every file is read and validated before mu_ is taken or the enclosure is touched. A bad file
    // throws with the enclosure unchanged.
    const std::string text = readWhole(statePath());
    State s;
    try {
        s = stateFromJson(nlohmann::json::parse(text));
    } catch (const nlohmann::json::exception& ex) {
        throw StateDirError(statePath() + " is not valid JSON: " + ex.what());
    } catch (const StateError& ex) {
        throw StateDirError(statePath() + " is damaged: " + ex.what());
    }
    std::array<std::vector<std::uint8_t>, 2> banks;
    for (int b = 0; b < 2; ++b) {
        // A missing bank file keeps whatever bank the model already holds.
        if (::access(flashPath(dir_, b).c_str(), F_OK) != 0) continue;  // factory image stays
        const std::string bytes = readWhole(flashPath(dir_, b));
        // A bank file must hold exactly kFlashBankSize bytes.
        if (bytes.size() != kFlashBankSize)
            throw StateDirError(flashPath(dir_, b) + " holds " + std::to_string(bytes.size()) +
                                " bytes, not " + std::to_string(kFlashBankSize));
        banks[static_cast<std::size_t>(b)].assign(bytes.begin(), bytes.end());
    }
    std::lock_guard lock(mu_);
    e.with([&](Model& m) {
        for (int b = 0; b < 2; ++b) {
            auto& src = banks[static_cast<std::size_t>(b)];
            // What is on disk already need not be written again.
            if (!src.empty()) lastFlash_[static_cast<std::size_t>(b)] = src;
            s.flash.bank(b) = src.empty() ? m.state.flash.bank(b) : std::move(src);
        }
        m.state = std::move(s);
        const nlohmann::json j = stateToJson(m.state);
        // lastJson_ comes from the model rather than the file's text, so the save below leaves
        // state.json alone unless the model changed.
        lastJson_ = jsonText(j, 1) + "\n";
        lastMaterial_ = materialOf(j);
    });
    saveLocked(e, true);  // the banks never saved, if any
}

bool StateDir::save(Enclosure& e) {
    std::lock_guard lock(mu_);
    return saveLocked(e, true);
}

bool StateDir::saveIfChanged(Enclosure& e) {
    std::lock_guard lock(mu_);
    return saveLocked(e, false);
}

// The snapshot is taken inside e.with, and the files are written after it returns, outside that
// callback.
bool StateDir::saveLocked(Enclosure& e, bool timeToo) {
    std::string json, material;
    std::array<std::vector<std::uint8_t>, 2> banks;
    e.with([&](Model& m) {
        const nlohmann::json j = stateToJson(m.state);
        json = jsonText(j, 1) + "\n";
        material = materialOf(j);
        for (int b = 0; b < 2; ++b)
            if (m.state.flash.bank(b) != lastFlash_[static_cast<std::size_t>(b)])
                banks[static_cast<std::size_t>(b)] = m.state.flash.bank(b);
    });
    bool ok = true;
    // state.json is written when its text changed and either timeToo is set or the material
    // changed. For example, if only now_ms moved on, save writes the file and saveIfChanged skips
    // it.
    if (json != lastJson_ && (timeToo || material != lastMaterial_)) {
        if (writeAtomically(statePath(), json.data(), json.size())) {
            lastJson_ = std::move(json);
            lastMaterial_ = std::move(material);
        } else {
            ok = false;
        }
    }
    for (int b = 0; b < 2; ++b) {
        auto& bank = banks[static_cast<std::size_t>(b)];
        if (bank.empty()) continue;
        if (writeAtomically(flashPath(dir_, b), bank.data(), bank.size()))
            lastFlash_[static_cast<std::size_t>(b)] = std::move(bank);
        else
            ok = false;
    }
    return ok;
}

std::optional<std::string> StateDir::servingRecord() const {
    std::ifstream in(servingPath());
    if (!in) return std::nullopt;
    std::string mount;
    // Only the first line is read. An empty file gives an empty string rather than nullopt.
    std::getline(in, mount);
    return mount;
}

bool StateDir::recordServing(const std::string& mount) {
    const std::string text = mount + "\n";
    return writeAtomically(servingPath(), text.data(), text.size());
}

// The unlink result is ignored, so a missing file is not an error.
void StateDir::clearServingRecord() { ::unlink(servingPath().c_str()); }

}  // namespace emu
