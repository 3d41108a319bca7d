// The mount folder: one file per presented drive (raid0-raid4, sata0-sata4),
// `control` for commands and `status` for the state as JSON. Every file is
// opened with direct I/O, so each read and write reaches the enclosure.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "enclosure.h"

struct fuse_operations;

namespace emu {

class MountedFs {
   public:
    // status() gives the text of the status file when it is opened.
    MountedFs(Enclosure& e, std::function<std::string()> status);

    static const fuse_operations& operations();

    Enclosure& enclosure() { return e_; }
    std::string statusText() { return status_(); }
    // The answer to the last control write, as reading `control` shows it.
    std::string lastControl();
    void setLastControl(std::string s);

   private:
    Enclosure& e_;
    std::function<std::string()> status_;
    std::mutex mu_;
    std::string lastControl_ = "ok\n";
};

}  // namespace emu
