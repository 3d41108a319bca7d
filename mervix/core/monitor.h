// The program's picture of the connected controllers: the stored and fresh
// controller tables and one refresh pass over the library.
#pragma once

#include <volkit.h>

#include <array>
#include <atomic>
#include <mutex>

#include "api.h"

namespace mervix {

using ControllerTable = std::array<CtrlInfo, VOLKIT_MAX_CONTROLLERS>;

// Shared between thread 0 (first pass, screens) and thread 1 (the periodic
// pass); every member is safe to use from either.
class Monitor {
   public:
    explicit Monitor(ApiBinding& api);

    // Zeroes both tables and the counters.
    void clear();
    // One pass: reads every controller into the fresh table under the
    // library lock. Returns the number of controllers found, or -1 when the
    // pass was skipped (busy, or the library is gone).
    int refresh();

    void setBusy(bool busy) { busy_ = busy; }
    bool busy() const { return busy_; }
    int deviceCount() const;
    int lastFound() const;
    ControllerTable stored() const;
    ControllerTable fresh() const;

   private:
    ApiBinding& api_;
    // Serialises passes; taken before the library lock, never after it.
    mutable std::mutex passMutex_;
    ControllerTable stored_{};
    ControllerTable fresh_{};
    int deviceCount_ = 0;
    int emptyCount_ = 0;
    int lastFound_ = -1;
    std::atomic<bool> busy_{false};
};

}  // namespace mervix
