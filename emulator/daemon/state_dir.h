// The state folder: state.json (the enclosure's description), flash0.bin and
// flash1.bin (the flash banks), images/ (sparse drive images) and a lock
// that keeps a second daemon away. Files are replaced atomically; a state
// file that cannot be read is reported and left as it is.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "enclosure.h"
#include "fd.h"

namespace emu {

struct StateDirError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class StateDir {
   public:
    // Creates the folder when missing and takes its lock; throws
    // StateDirError when either fails.
    explicit StateDir(std::string dir);

    bool hasState() const;
    std::string imagesDir() const { return dir_ + "/images"; }
    std::string statePath() const { return dir_ + "/state.json"; }

    // Loads the description and flash banks into e; throws StateDirError
    // with a message naming the file and the problem.
    void load(Enclosure& e);
    // Writes what changed since the last load or save; false on an I/O error.
    bool save(Enclosure& e);

   private:
    std::string dir_;
    Fd lock_;
    std::string lastJson_;
    std::array<std::vector<std::uint8_t>, 2> lastFlash_;
};

}  // namespace emu
