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

// Registers the test's thread as the UI thread, lets only the quit flag end
// a loop, opens the built-in skin and loads the English texts.
bool startUiWithBuiltInSkin();

// Closes every top-level window left by a test.
void closeAllWindows();

}  // namespace mervix::testing
