// Shared helpers of the program's tests.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/main_thread.h"
#include "screens/msg_box.h"

namespace mervix::testing {

// Paths of the stand-in libraries built beside the tests.
QString fakeLibrary(const char* variant);  // "full" or "partial"

// The open message boxes.
QList<MsgBox*> openBoxes();

// Registers the test's thread as the UI thread, lets only the quit flag end
// a loop, opens the built-in skin and loads the English texts.
bool startUiWithBuiltInSkin();

// Runs MainThread; `during` runs once the UI loop is going and must end it
// (by closing a window). A watchdog ends a loop that hangs; false then.
bool runMainThread(StartupOptions options, const std::function<void(MainThread&)>& during,
                   int watchdogMs = 10000);

// Closes every top-level window left by a test.
void closeAllWindows();

}  // namespace mervix::testing
