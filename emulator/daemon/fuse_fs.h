// The mount folder: one file per presented drive (raid0-raid4, sata0-sata4),
// `control` for commands and `status` for the state as JSON. Every file is
// opened with direct I/O, so each read and write reaches the enclosure.
// FuseSession mounts it and serves it with FUSE's worker threads.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "enclosure.h"

struct fuse;
struct fuse_operations;

namespace emu {

class MountedFs {
public:
    // status() gives the text of the status file when it is opened;
    // changed() is called after a control text was carried out and after
    // each drive write, so that what matters is saved at once.
    MountedFs(Enclosure& e, std::function<std::string()> status,
              std::function<void()> changed = {});

    static const fuse_operations& operations();

    Enclosure& enclosure() { return e_; }
    std::string statusText() { return status_(); }
    void changed();
    // The answer to the last control write, as reading `control` shows it.
    std::string lastControl();
    void setLastControl(std::string s);

private:
    Enclosure& e_;
    std::function<std::string()> status_;
    std::function<void()> changed_;
    std::mutex mu_;
    std::string lastControl_ = "ok\n";
};

// The session is released on every path.
class FuseSession {
public:
    // Mounts; error() says why when that failed.
    FuseSession(MountedFs& fs, std::string point);
    ~FuseSession();
    FuseSession(const FuseSession&) = delete;
    FuseSession& operator=(const FuseSession&) = delete;

    const std::string& error() const { return error_; }
    // Serves until stop() is called from another thread.
    void serve();
    // Ends serve() and detaches the mount.
    void stop();

private:
    const std::string point_;
    fuse* fuse_ = nullptr;
    bool mounted_ = false;
    std::string error_;
};

}  // namespace emu
