/*
 * Remembers drives that stayed silent through a probe, so that later passes can skip them. Call
 * beginPass before endPass in each pass. beginPass clears the per-pass flags and skips a drive
 * whose identity and state equal the remembered ones, unless that identity has ever answered.
 * endPass records answers and remembers the drives that stayed silent. A pass with probeAll
 * forgets every remembered drive.
 */
#include "records/quiet_drives.h"

#include <cstdlib>
#include <cstring>

namespace volkit {

void QuietDrives::beginPass(DriveBackend& backend, bool probeAll) {
    for (int n = 0; n < kMaxDrives; ++n) {
        answered_[n] = silent_[n] = skip_[n] = false;
        if (probeAll || !quiet_[n]) continue;
        const DriveFacts now = backend.facts(n);
        skip_[n] = !now.identity.empty() && !everAnswered_.count(now.identity) &&
                   now.identity == quiet_[n]->identity && now.state == quiet_[n]->state;
    }
    if (probeAll)
        for (auto& q : quiet_) q.reset();
}

void QuietDrives::endPass(DriveBackend& backend) {
    for (int n = 0; n < kMaxDrives; ++n) {
        if (skip_[n]) continue;
        quiet_[n].reset();
        DriveFacts now = backend.facts(n);
        if (now.identity.empty()) continue;
        if (answered_[n])
            everAnswered_.insert(now.identity);
        else if (silent_[n] && !everAnswered_.count(now.identity))
            // Taken after the probe, so the probe's own restore is part of it.
            quiet_[n] = std::move(now);
    }
}

QuietDrives& quietDrives() {
    static QuietDrives memory;
    return memory;
}

// Only the exact value "all" turns it on; an unset or any other value gives false.
bool probeEveryDrive() {
    const char* v = std::getenv("VOLKIT_PROBE");
    return v && std::strcmp(v, "all") == 0;
}

}  // namespace volkit
