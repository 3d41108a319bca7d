#include "monitor.h"

#include <algorithm>
#include <cstring>

namespace mervix {

Monitor::ReadControllers Monitor::fromLibrary(ApiBinding& api) {
    return [&api](CtrlInfo* table) -> int {
        std::mutex* lock = api.lock();
        if (!lock) return -1;
        std::lock_guard guard(*lock);
        if (!api.usable()) return -1;
        return api.table().InitAllController(table);
    };
}

Monitor::Monitor(ReadControllers read, std::shared_ptr<EventLog> log, EventTexts texts)
    : read_(std::move(read)),
      log_(std::move(log)),
      texts_(std::move(texts)),
      snapshot_(std::make_shared<const Snapshot>()) {}

SnapshotPtr Monitor::snapshot() const {
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

void Monitor::publish(std::shared_ptr<Snapshot> next) {
    next->generation = snapshot()->generation + 1;
    std::lock_guard lock(snapshotMutex_);
    snapshot_ = std::move(next);
}

Monitor::Pass Monitor::refresh() {
    if (busy_) return Pass::Busy;
    std::lock_guard pass(passMutex_);

    std::memset(fresh_.data(), 0, sizeof fresh_);
    const int found = read_ ? read_(fresh_.data()) : -1;
    if (found < 0) return Pass::NoLibrary;
    // The table has room for 8; a larger count must not walk past it.
    const int n = std::min(found, static_cast<int>(VOLKIT_MAX_CONTROLLERS));

    // A controller that misses a few passes (a busy disk, a slow open) is
    // not taken for gone until the sixth empty result in a row.
    if (n == 0 && emptyCount_ < kIgnoredEmptyResults) {
        ++emptyCount_;
        return Pass::EmptyIgnored;
    }
    // Any answer from a controller ends a run of empty results, also one
    // that changes nothing: only empty results in a row are counted.
    if (n > 0) emptyCount_ = 0;
    if (sameBytes(fresh_, acceptedRaw_)) return Pass::Unchanged;

    auto next = std::make_shared<Snapshot>();
    next->table = fresh_;
    rewriteJbodNames(next->table, n);
    emptyCount_ = 0;
    acceptedRaw_ = fresh_;

    const SnapshotPtr stored = snapshot();
    if (n != stored->deviceCount) {
        // Another set of enclosures: the screens are rebuilt, nothing logged.
        next->deviceCount = n;
        publish(next);
        if (hooks_.deviceCountChanged) hooks_.deviceCountChanged(next);
        return Pass::DeviceCount;
    }

    next->deviceCount = n;
    const Comparison changes = compareTables(stored->table, next->table, n, texts_, now_);
    for (const MonitorEvent& event : changes.events) {
        if (event.popup && hooks_.popup) hooks_.popup(event);
        EventLog::Appended appended;
        if (log_) appended = log_->append(event.entry);
        if (hooks_.entryAdded) hooks_.entryAdded(event, appended);
    }
    publish(next);
    if (hooks_.passEnded) hooks_.passEnded(next, changes.layoutChanged);
    return Pass::Compared;
}

void Monitor::start(const std::shared_ptr<Monitor>& self, int periodMs) {
    auto& threads = tk::ThreadRegistry::instance();
    threads.post(0, tk::weakTask(self, [](Monitor& m) { m.refresh(); }));
    self->periodic_.cancel();
    self->periodic_ =
        threads.postRepeating(1, periodMs, -1, tk::weakTask(self, [](Monitor& m) { m.refresh(); }));
}

void Monitor::stop() { periodic_.cancel(); }

}  // namespace mervix
