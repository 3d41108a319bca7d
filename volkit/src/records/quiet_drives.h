// Drives that showed no controller are left alone while they stay the same
// device in the same state: a pass neither writes to them nor reads them, so
// a disk that is not ours can sleep and never carries our traffic. A drive
// that ever answered is probed every pass, as is every drive when the process
// starts, when a rescan is asked for, or with VOLKIT_PROBE=all.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/drive.h"

namespace volkit {

class QuietDrives {
public:
    // At the start of a pass, after the backend resolved the drive numbers.
    void beginPass(DriveBackend& backend, bool probeAll);
    // Whether drive n is left alone this pass.
    bool skip(int n) const { return skip_[n]; }
    // What the probe of drive n found in this pass.
    void answered(int n) { answered_[n] = true; }
    void foundNoController(int n) { silent_[n] = true; }
    // At the end of a pass: remember the drives that showed no controller.
    void endPass(DriveBackend& backend);
    void reset() { *this = QuietDrives{}; }

private:
    std::optional<DriveFacts> quiet_[kMaxDrives];
    std::set<std::string> everAnswered_;
    bool skip_[kMaxDrives] = {};
    bool answered_[kMaxDrives] = {};
    bool silent_[kMaxDrives] = {};
};

// The one memory of the process; a pass and the tests' reset use it.
QuietDrives& quietDrives();
// VOLKIT_PROBE=all: probe every drive on every pass.
bool probeEveryDrive();

}  // namespace volkit
