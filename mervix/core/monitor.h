// Device monitoring: one refresh pass asks the library for the controller
// table, compares it with the last accepted one, logs what changed and tells
// the screens through hooks. No Widgets: a command-line tool or a daemon
// drives the same passes.
//
// Readers never wait for a pass and never see a torn table: a pass builds
// a new immutable Snapshot outside any lock that readers take, then swaps
// the pointer in; readers copy the pointer under a lock held only for that
// copy, and the hooks hand the same snapshot to the screens with their task.
#pragma once

#include <QDateTime>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "api.h"
#include "change_detection.h"
#include "controller_table.h"
#include "event_log.h"
#include "event_texts.h"
#include "toolkit/threads.h"

namespace mervix {

// Called on the thread that runs the pass. For each event, in this order:
// popup (only for events that call for one), the append to the log, then
// entryAdded; after all events, deviceCountChanged or passEnded.
struct MonitorHooks {
    std::function<void(const MonitorEvent&)> popup;
    std::function<void(const MonitorEvent&, const EventLog::Appended&)> entryAdded;
    std::function<void(const SnapshotPtr&)> deviceCountChanged;
    std::function<void(const SnapshotPtr&, bool layoutChanged)> passEnded;
};

class Monitor {
public:
    // Fills 8 records and returns the number of controllers found, or -1
    // when there is nothing to ask (the library is gone).
    using ReadControllers = std::function<int(CtrlInfo* table)>;
    // InitAllController through the binding, under its lock.
    static ReadControllers fromLibrary(ApiBinding& api);

    static constexpr int kPeriodMs = 8000;
    // Consecutive empty results that are ignored; the next one is believed.
    static constexpr int kIgnoredEmptyResults = 5;

    // log may be null: events are then only handed to the hooks.
    Monitor(ReadControllers read, std::shared_ptr<EventLog> log, EventTexts texts);
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Set before the first pass; not changed while passes run.
    void setHooks(MonitorHooks hooks) { hooks_ = std::move(hooks); }
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    enum class Pass {
        Busy,          // the busy flag was set: nothing done
        NoLibrary,     // nothing to ask
        EmptyIgnored,  // no controller found, not believed yet
        Unchanged,     // the same table as last time
        DeviceCount,   // the number of controllers changed: table taken
        Compared,      // compared, events produced, table taken
    };
    // One pass. Passes are serialised; any thread may run one.
    Pass refresh();

    // The last accepted table; never null (empty before the first pass).
    SnapshotPtr snapshot() const;

    // A pass that has not started yet does nothing while busy is set; one
    // already past that check runs to its end.
    void setBusy(bool busy) { busy_ = busy; }
    bool busy() const { return busy_; }

    // Runs a first pass on thread 0 (posted now) and then one every periodMs
    // on thread 1, each bound weakly to this monitor (held by `self`).
    static void start(const std::shared_ptr<Monitor>& self, int periodMs = kPeriodMs);
    // Stops the periodic passes; a pass already running finishes.
    void stop();

private:
    void publish(std::shared_ptr<Snapshot> next);

    ReadControllers read_;
    std::shared_ptr<EventLog> log_;
    EventTexts texts_;
    MonitorHooks hooks_;
    std::function<QDateTime()> now_;
    std::atomic<bool> busy_{false};

    // Owned by the pass under passMutex_.
    std::mutex passMutex_;
    ControllerTable fresh_{};
    // The last accepted table as the library gave it, before the JBOD name
    // rewrite: comparing like with like keeps a pass without change quiet
    // even when a name was rewritten.
    ControllerTable acceptedRaw_{};
    int emptyCount_ = 0;

    mutable std::mutex snapshotMutex_;  // held only to copy the pointer
    SnapshotPtr snapshot_;

    tk::TaskHandle periodic_;
};

}  // namespace mervix
