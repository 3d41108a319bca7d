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
#include "stale_mount.h"
#include "state_dir.h"
#include "status_file.h"
#include "tick_loop.h"

namespace emu {
namespace {

// Serves until SIGINT or SIGTERM; 0 once the mount is gone again.
int serve(const DaemonArgs& a, Enclosure& e, StateDir& dir) {
    Loops loops(e, a.mount);
    const Loops* shown = a.loop ? &loops : nullptr;
    // What matters (a control text, a configuration, a flash write) is saved
    // as soon as it is done, so that a kill loses none of it.
    MountedFs fs(
        e, [&] { return statusText(e, a.mount, shown); },
        [&] {
            if (!dir.saveIfChanged(e))
                std::fprintf(stderr, "volkit-emu: could not save the state\n");
        });
    FuseSession session(fs, a.mount);
    if (!session.error().empty()) {
        std::fprintf(stderr, "volkit-emu: %s\n", session.error().c_str());
        return 1;
    }
    // Recorded before anything is served, so that a successor finds the
    // mount (and the loops under it) whenever this process dies.
    if (!dir.recordServing(a.mount))
        std::fprintf(stderr, "volkit-emu: could not record the mount in the state folder\n");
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
        // Time moves the state on too (clock, rebuilds): saved once a second,
        // and once more on the way out.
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
    dir.clearServingRecord();
    return 0;
}

int start(int argc, char** argv) {
    DaemonArgs a = parseDaemonArgs({argv + std::min(argc, 1), argv + argc});
    if (!a.error.empty()) {
        std::fprintf(stderr, "volkit-emu: %s\n%s", a.error.c_str(), kUsage);
        return 2;
    }
    blockStopSignals();
    try {
        StateDir dir(a.state);
        // The state folder's lock is ours, so a recorded mount is a killed
        // daemon's: its dead mount and its loops are cleaned up here.
        if (const auto recorded = dir.servingRecord()) {
            for (const std::string& what : cleanStaleMount(*recorded))
                std::fprintf(stderr, "volkit-emu: cleaned up after a killed daemon: %s\n",
                             what.c_str());
            dir.clearServingRecord();
        }
        // Anything else mounted there is refused as busy.
        std::string error;
        a.mount = checkMountPoint(a.mount, error);
        if (a.mount.empty()) {
            std::fprintf(stderr, "volkit-emu: %s\n", error.c_str());
            return 1;
        }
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
