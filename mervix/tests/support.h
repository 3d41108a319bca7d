// Shared helpers of the program's tests.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

#include "screens/msg_box.h"

namespace mervix::testing {

// Paths of the stand-in libraries built beside the tests.
QString fakeLibrary(const char* variant);  // "full" or "partial"

// The open message boxes.
QList<MsgBox*> openBoxes();

// Closes every top-level window left by a test.
void closeAllWindows();

}  // namespace mervix::testing
