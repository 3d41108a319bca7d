// volkit-emu: serves an emulated enclosure's drives as files over FUSE, and
// optionally as loop devices, with its state kept in a folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "daemon_args.h"
#include "file_store.h"
#include "fuse_fs.h"
#include "loops.h"
#include "mounts.h"
#include "scenario.h"
#include "state_dir.h"
#include "status_file.h"
#include "tick_loop.h"

namespace emu {
namespace {

// Serves until SIGINT or SIGTERM; 0 once the mount is gone again.
int serve(const DaemonArgs& a, Enclosure& e, StateDir& dir) {
    Loops loops(e, a.mount);
    const Loops* shown = a.loop ? &loops : nullptr;
    MountedFs fs(e, [&] { return statusText(e, a.mount, shown); });
    FuseSession session(fs, a.mount);
    if (!session.error().empty()) {
        std::fprintf(stderr, "volkit-emu: %s\n", session.error().c_str());
        return 1;
    }
    auto announce = [&] {
        std::printf("VOLKIT_DRIVES=%s\n", drivesValue(e, a.mount, shown).c_str());
        std::fflush(stdout);
    };
    std::thread manager([&] {
        if (a.loop) loops.attachAll();
        announce();
        TickLoop ticks(e);
        if (a.loop)
            ticks.every(std::chrono::milliseconds(500), [&] {
                if (loops.reconcile()) announce();
            });
        // The state is saved once a second, and once more on the way out.
        ticks.every(std::chrono::seconds(1), [&] { dir.save(e); });
        ticks.runUntilStopped();
        // Loops go first: they hold drive files open, and detaching them
        // needs the file system still served.
        loops.clear();
        dir.save(e);
        session.stop();
    });
    session.serve();
    manager.join();
    return 0;
}

int start(int argc, char** argv) {
    DaemonArgs a = parseDaemonArgs({argv + std::min(argc, 1), argv + argc});
    if (!a.error.empty()) {
        std::fprintf(stderr, "volkit-emu: %s\n%s", a.error.c_str(), kUsage);
        return 2;
    }
    // A mount left behind by a killed daemon is refused here as busy.
    std::string error;
    a.mount = checkMountPoint(a.mount, error);
    if (a.mount.empty()) {
        std::fprintf(stderr, "volkit-emu: %s\n", error.c_str());
        return 1;
    }
    blockStopSignals();
    try {
        StateDir dir(a.state);
        Enclosure e(std::make_unique<FileStore>(dir.imagesDir()));
        if (dir.hasState()) {
            dir.load(e);
        } else {
            if (a.sample) scenario::showcase(e);
            dir.save(e);
        }
        if (serve(a, e, dir) != 0) return 1;
        if (!dir.save(e)) std::fprintf(stderr, "volkit-emu: could not save the state\n");
        return 0;
    } catch (const StateDirError& ex) {
        std::fprintf(stderr, "volkit-emu: %s\n", ex.what());
        return 1;
    }
}

}  // namespace
}  // namespace emu

int main(int argc, char** argv) { return emu::start(argc, argv); }
