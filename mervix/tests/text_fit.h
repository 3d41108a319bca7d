// Whether a window shows each of its texts whole: every visible label,
// button, tree row and log cell holds its text inside its own rectangle (by
// the metrics of its own font), and no two visible texts overlap. A cell may
// show its text cut short only when its tool tip holds the whole text.
#pragma once

#include <QStringList>
#include <QWidget>

namespace mervix::testing {

// The faults found in window, one line each: "<where> <control> "<text>": ...".
QStringList textFaults(QWidget* window, const QString& where);

}  // namespace mervix::testing
