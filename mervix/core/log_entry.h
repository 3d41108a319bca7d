// One entry of the event log: four texts, stored as they are.
#pragma once

#include <QString>

namespace mervix {

struct LogEntry {
    QString device;  // "Device 1"
    QString time;    // "2026/12/12 21:06"
    QString type;    // the localised DAS_INFO or DAS_WARNING text
    QString info;    // what happened

    bool operator==(const LogEntry&) const = default;
};

}  // namespace mervix
