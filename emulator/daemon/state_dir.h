// The state folder: state.json (the enclosure's description), flash0.bin and
// flash1.bin (the flash banks), images/ (sparse drive images), serving (the
// mount of the daemon running on it, for a successor to clean up after a
// kill) and a lock that keeps a second daemon away. Files are replaced
// atomically and synced; a folder that cannot be read is reported, naming the
// file and the field, and left as it is.
#pragma once

#include <array>
#include <mutex>
#include <optional>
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
    // StateDirError when either fails or when one of its entries has the
    // wrong type (a folder for a file, a file for a folder).
    explicit StateDir(std::string dir);

    bool hasState() const;
    std::string imagesDir() const { return dir_ + "/images"; }
    std::string statePath() const { return dir_ + "/state.json"; }
    std::string servingPath() const { return dir_ + "/serving"; }

    // Loads the description and flash banks into e; throws StateDirError
    // with a message naming the file and the problem, having written nothing.
    void load(Enclosure& e);
    // Writes what changed since the last load or save; false on an I/O error.
    bool save(Enclosure& e);
    // Like save, but passes over changes that only the passing of time made
    // (the clock, rebuild progress): those are saved once a second anyway,
    // and this runs after every drive write.
    bool saveIfChanged(Enclosure& e);

    // The mount folder of the daemon serving this state, recorded after it
    // mounted and removed after it unmounted; a record found at start names
    // a mount that a killed daemon left behind.
    std::optional<std::string> servingRecord() const;
    bool recordServing(const std::string& mount);
    void clearServingRecord();

private:
    bool saveLocked(Enclosure& e, bool timeToo);

    std::string dir_;
    Fd lock_;
    std::mutex mu_;  // saves come from FUSE's workers and the tick thread
    std::string lastJson_;
    std::string lastMaterial_;
    std::array<std::vector<std::uint8_t>, 2> lastFlash_;
};

// Writes path as a whole or not at all: a temporary beside it, synced,
// renamed over it, and the folder synced so that the rename lasts.
bool writeAtomically(const std::string& path, const void* data, std::size_t n);

}  // namespace emu
