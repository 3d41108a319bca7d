// volkit-emu: serves an emulated enclosure's drives as files over FUSE, and
// optionally as loop devices, with its state kept in a folder.
#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "file_store.h"
#include "fuse_fs.h"
#include "json_state.h"
#include "loop_device.h"
#include "process.h"
#include "scenario.h"
#include "state_dir.h"

namespace emu {
namespace {

constexpr char kUsage[] = "usage: volkit-emu --state DIR --mount DIR [--loop] [--sample]\n";

struct Options {
    std::string state, mount;
    bool loop = false, sample = false;
};

bool parseArgs(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--state" || a == "--mount") && i + 1 < argc) {
            (a == "--state" ? o.state : o.mount) = argv[++i];
        } else if (a == "--loop") {
            o.loop = true;
        } else if (a == "--sample") {
            o.sample = true;
        } else {
            error = "unknown or incomplete argument \"" + a + "\"";
            return false;
        }
    }
    if (o.state.empty() || o.mount.empty()) error = "--state and --mount are required";
    return error.empty();
}

std::string unescapeMountField(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

bool isMountPoint(const std::string& path) {
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string id, parent, dev, root, point;
        f >> id >> parent >> dev >> root >> point;
        if (unescapeMountField(point) == path) return true;
    }
    return false;
}

// Loop devices for the drives present now; kept in step with the layout.
class Loops {
   public:
    Loops(Enclosure& e, std::string mount) : e_(e), mount_(std::move(mount)) {}
    // True when the set of devices changed.
    bool reconcile() {
        std::lock_guard lock(mu_);
        bool changed = false;
        std::map<std::string, bool> present;
        for (const auto& d : e_.drives()) present[d.name] = true;
        for (auto it = loops_.begin(); it != loops_.end();) {
            if (!present.count(it->first)) {
                it = loops_.erase(it);  // detaches
                changed = true;
            } else {
                ++it;
            }
        }
        for (const auto& [name, _] : present) {
            if (loops_.count(name)) continue;
            auto l = std::make_unique<LoopDevice>(mount_ + "/" + name);
            if (l->device().empty()) {
                std::fprintf(stderr, "volkit-emu: no loop device for %s: %s\n", name.c_str(),
                             l->error().c_str());
                continue;
            }
            loops_[name] = std::move(l);
            changed = true;
        }
        return changed;
    }
    void clear() {
        std::lock_guard lock(mu_);
        loops_.clear();
    }
    // True when every drive present has its loop device.
    bool complete() {
        std::lock_guard lock(mu_);
        for (const auto& d : e_.drives())
            if (!loops_.count(d.name)) return false;
        return true;
    }
    std::string deviceOf(const std::string& name) {
        std::lock_guard lock(mu_);
        auto it = loops_.find(name);
        return it == loops_.end() ? "" : it->second->device();
    }

   private:
    Enclosure& e_;
    std::string mount_;
    std::mutex mu_;
    std::map<std::string, std::unique_ptr<LoopDevice>> loops_;
};

class Daemon {
   public:
    Daemon(Options o, Enclosure& e, StateDir& dir)
        : o_(std::move(o)), e_(e), dir_(dir), loops_(e, o_.mount), fs_(e, [this] {
              return status();
          }) {}

    int run() {
        fuse_args args = FUSE_ARGS_INIT(0, nullptr);
        fuse_opt_add_arg(&args, "volkit-emu");
        fuse_ = fuse_new(&args, &MountedFs::operations(), sizeof(fuse_operations), &fs_);
        fuse_opt_free_args(&args);
        if (!fuse_) {
            std::fprintf(stderr, "volkit-emu: cannot set up FUSE\n");
            return 1;
        }
        if (fuse_mount(fuse_, o_.mount.c_str()) != 0) {
            std::fprintf(stderr, "volkit-emu: cannot mount on %s\n", o_.mount.c_str());
            fuse_destroy(fuse_);
            return 1;
        }
        std::thread manager([this] { manage(); });
        fuse_loop_mt(fuse_, 0);
        manager.join();
        // The mount is gone already (see manage); this releases the session's
        // hold on it without a second unmount.
        fuse_unmount(fuse_);
        fuse_destroy(fuse_);
        if (!dir_.save(e_)) std::fprintf(stderr, "volkit-emu: could not save the state\n");
        return 0;
    }

   private:
    // Loop devices of the drives present now; without loops, every file
    // name the enclosure can present, so that drive numbers stay put when
    // the layout changes (a missing file is simply no drive).
    std::string drivesValue() {
        std::string v;
        auto add = [&v](const std::string& s) { v += (v.empty() ? "" : ":") + s; };
        if (o_.loop) {
            for (const auto& d : e_.drives()) add(loops_.deviceOf(d.name));
        } else {
            for (const char* kind : {"raid", "sata"})
                for (int i = 0; i < 5; ++i) add(o_.mount + "/" + kind + std::to_string(i));
        }
        return v;
    }

    std::string status() {
        nlohmann::json drives = nlohmann::json::array();
        for (const auto& d : e_.drives())
            drives.push_back({{"name", d.name},
                              {"file", o_.mount + "/" + d.name},
                              {"loop", loops_.deviceOf(d.name)},
                              {"sectors", d.sectors}});
        const Faults f = e_.faults();
        nlohmann::json j = e_.with([](Model& m) { return stateToJson(m.state); });
        j["drives"] = drives;
        j["volkit_drives"] = drivesValue();
        j["faults"] = {{"drop_answers", f.dropAnswers}, {"wrong_sequence", f.wrongSequence},
                       {"fail_status", f.failStatus},   {"read_errors", f.readErrors},
                       {"write_errors", f.writeErrors}, {"short_transfers", f.shortTransfers},
                       {"io_drive", f.ioDrive},         {"delayed_answers", f.delayedAnswers},
                       {"delay_ms", f.delayMs},         {"gone", f.gone}};
        return j.dump(1) + "\n";
    }

    void manage() {
        // Loop devices are shared with everything else on the machine: a
        // device taken by another process in between is tried again.
        for (int attempt = 0; o_.loop && attempt < 10; ++attempt) {
            loops_.reconcile();
            if (loops_.complete()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        std::printf("VOLKIT_DRIVES=%s\n", drivesValue().c_str());
        std::fflush(stdout);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        using Clock = std::chrono::steady_clock;
        auto last = Clock::now(), lastSave = last, lastLoops = last;
        for (;;) {
            timespec wait{0, 100 * 1000 * 1000};
            const int sig = sigtimedwait(&set, nullptr, &wait);
            if (sig == SIGINT || sig == SIGTERM) break;
            const auto now = Clock::now();
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
            if (ms > 0) {
                e_.advance(static_cast<std::uint64_t>(ms));
                last += std::chrono::milliseconds(ms);
            }
            if (o_.loop && now - lastLoops >= std::chrono::milliseconds(500)) {
                lastLoops = now;
                if (loops_.reconcile()) {
                    std::printf("VOLKIT_DRIVES=%s\n", drivesValue().c_str());
                    std::fflush(stdout);
                }
            }
            if (now - lastSave >= std::chrono::seconds(1)) {
                lastSave = now;
                dir_.save(e_);
            }
        }
        // Loops go first: they hold drive files open, and detaching them
        // needs the file system still served.
        loops_.clear();
        dir_.save(e_);
        fuse_exit(fuse_);
        if (::geteuid() == 0) {
            ::umount2(o_.mount.c_str(), MNT_DETACH);
        } else {
            runProcess({"fusermount3", "-u", "-z", o_.mount});
        }
    }

    Options o_;
    Enclosure& e_;
    StateDir& dir_;
    Loops loops_;
    MountedFs fs_;
    fuse* fuse_ = nullptr;
};

int start(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parseArgs(argc, argv, o, error)) {
        std::fprintf(stderr, "volkit-emu: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    char real[PATH_MAX];
    struct stat st {};
    if (!::realpath(o.mount.c_str(), real) || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "volkit-emu: mount point %s is not a folder\n", o.mount.c_str());
        return 1;
    }
    o.mount = real;
    if (isMountPoint(o.mount)) {
        std::fprintf(stderr,
                     "volkit-emu: mount point %s is busy: something is mounted there already\n",
                     o.mount.c_str());
        return 1;
    }
    // Signals are taken by the manager thread alone; every other thread,
    // FUSE's workers included, inherits this mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    try {
        StateDir dir(o.state);
        Enclosure e(std::make_unique<FileStore>(dir.imagesDir()));
        if (dir.hasState()) {
            dir.load(e);
        } else {
            if (o.sample) scenario::showcase(e);
            dir.save(e);
        }
        Daemon d(o, e, dir);
        return d.run();
    } catch (const StateDirError& ex) {
        std::fprintf(stderr, "volkit-emu: %s\n", ex.what());
        return 1;
    }
}

}  // namespace
}  // namespace emu

int main(int argc, char** argv) { return emu::start(argc, argv); }
