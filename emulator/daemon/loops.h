// Loop devices for the drives the enclosure presents, kept in step with its
// layout. Loop devices are shared with everything else on the machine, so one
// that cannot be had now is tried again at the next reconcile.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "enclosure.h"
#include "loop_device.h"

namespace emu {

class Loops {
public:
    // Attaches files of mount, the folder the drives appear in.
    Loops(Enclosure& e, std::string mount) : e_(e), mount_(std::move(mount)) {}

    // Attaches the drives present, trying for a while when another process
    // takes a device in between.
    void attachAll();
    // Detaches the drives gone and attaches the new ones; true when the set
    // of devices changed.
    bool reconcile();
    void clear();
    // The device of a drive, or "" when it has none.
    std::string deviceOf(const std::string& name) const;

private:
    bool complete() const;

    Enclosure& e_;
    const std::string mount_;
    mutable std::mutex mu_;
    std::map<std::string, std::unique_ptr<LoopDevice>> loops_;
};

}  // namespace emu
