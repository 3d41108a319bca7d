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

bool writeAtomically(const std::string& path, const void* data, std::size_t n) {
    const std::string tmp = path + ".tmp";
    {
        Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) return false;
        const auto* p = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(fd.get(), p + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += static_cast<std::size_t>(w);
        }
        if (::fsync(fd.get()) != 0) return false;
    }
    return ::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

StateDir::StateDir(std::string dir) : dir_(std::move(dir)) {
    if (::mkdir(dir_.c_str(), 0755) != 0 && errno != EEXIST)
        throw StateDirError("cannot create state folder " + dir_ + ": " + std::strerror(errno));
    struct stat st {};
    if (::stat(dir_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw StateDirError("state folder " + dir_ + " is not a folder");
    lock_.reset(::open((dir_ + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock_) throw StateDirError("cannot open " + dir_ + "/lock: " + std::strerror(errno));
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0)
        throw StateDirError("state folder " + dir_ + " is in use by another volkit-emu");
    ::mkdir(imagesDir().c_str(), 0755);
}

bool StateDir::hasState() const { return ::access(statePath().c_str(), F_OK) == 0; }

void StateDir::load(Enclosure& e) {
    std::ifstream in(statePath());
    if (!in) throw StateDirError("cannot read " + statePath());
    std::stringstream text;
    text << in.rdbuf();
    State s;
    try {
        s = stateFromJson(nlohmann::json::parse(text.str()));
    } catch (const nlohmann::json::exception& ex) {
        throw StateDirError(statePath() + " is not valid JSON: " + ex.what());
    } catch (const StateError& ex) {
        throw StateDirError(statePath() + " is damaged: " + ex.what());
    }
    std::array<std::vector<std::uint8_t>, 2> banks;
    for (int b = 0; b < 2; ++b) {
        std::ifstream f(flashPath(dir_, b), std::ios::binary);
        if (!f) continue;  // never saved: the factory image stays
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                        std::istreambuf_iterator<char>());
        if (bytes.size() != kFlashBankSize)
            throw StateDirError(flashPath(dir_, b) + " holds " + std::to_string(bytes.size()) +
                                " bytes, not " + std::to_string(kFlashBankSize));
        banks[static_cast<std::size_t>(b)] = std::move(bytes);
    }
    e.with([&](Model& m) {
        for (int b = 0; b < 2; ++b) {
            auto& src = banks[static_cast<std::size_t>(b)];
            s.flash.bank(b) = src.empty() ? m.state.flash.bank(b) : std::move(src);
        }
        m.state = std::move(s);
    });
    save(e);  // remembers what is on disk; writes only what is missing
}

bool StateDir::save(Enclosure& e) {
    std::string json;
    std::array<std::vector<std::uint8_t>, 2> banks;
    e.with([&](Model& m) {
        json = stateToJson(m.state).dump(1) + "\n";
        for (int b = 0; b < 2; ++b)
            if (m.state.flash.bank(b) != lastFlash_[static_cast<std::size_t>(b)])
                banks[static_cast<std::size_t>(b)] = m.state.flash.bank(b);
    });
    bool ok = true;
    if (json != lastJson_) {
        if (writeAtomically(statePath(), json.data(), json.size()))
            lastJson_ = std::move(json);
        else
            ok = false;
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

}  // namespace emu
