// Event production: the differences between two controller tables that the
// user is told about. Plain code over two tables, no I/O, no threads.
#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

#include "controller_table.h"
#include "event_texts.h"
#include "log_entry.h"

namespace mervix {

enum class EventKind { DiskInserted, DiskRemoved, ArrayDeleted, ArrayCreated, ArrayRebuilt };

struct MonitorEvent {
    EventKind kind = EventKind::DiskInserted;
    bool warning = false;  // a DAS_WARNING entry; else DAS_INFO
    bool popup = false;    // a message box follows 2 seconds later
    int controller = 0;    // position in the table, 0-7
    int port = 0;          // SATA port, 0-4
    int array = -1;        // index of the array the text names, -1 none
    int arrayStatus = -1;  // its RaidStatus in the fresh table, -1 none
    QString diskSerial;    // the disk's serial, for disk events
    QString arrayName;     // the array's name as shown, empty for none
    LogEntry entry;
};

struct Comparison {
    bool layoutChanged = false;  // some port's attachment changed
    std::vector<MonitorEvent> events;
};

// "%d/%02d/%02d %02d:%02d" of a local time: year, month, day, hour, minute.
QString logTime(const QDateTime& local);

// Compares controllers 0 to count - 1 of the stored table `o` with the fresh
// table `f` (whose JBOD names are already rewritten). Stops at the first
// position whose controller identity changed: no events for it or later
// ones. `now` gives the local time when a controller's comparison begins.
Comparison compareTables(const ControllerTable& o, const ControllerTable& f, int count,
                         const EventTexts& texts, const std::function<QDateTime()>& now);

// In records 0 to count - 1: the name of every existing JBOD array that
// holds "Large" gets "JBOD" in that word's first place.
void rewriteJbodNames(ControllerTable& table, int count);

}  // namespace mervix
