/*
 * Starts the test UI, runs MainThread under a watchdog and closes the windows a test leaves open.
 * startUiWithBuiltInSkin must run before runMainThread, which needs the UI thread and the skin.
 * The `during` callback should end the loop; otherwise the watchdog closes every window and quits.
 */
#include "support.h"

#include <QTimer>

#include "app/skin_data.h"
#include "screens/main_form.h"
#include "toolkit/skin_archive.h"
#include "toolkit/strings.h"
#include "toolkit/threads.h"

namespace mervix::testing {

QString fakeLibrary(const char* variant) {
    // MERVIX_FAKE_DIR is pasted in at compile time; "full" gives "<dir>/full/libvolkit.so".
    return QStringLiteral(MERVIX_FAKE_DIR "/") + QString::fromLatin1(variant) +
           QStringLiteral("/libvolkit.so");
}

QList<MsgBox*> openBoxes() {
    QList<MsgBox*> boxes;
    // The static cast relies on the object name alone: any visible top-level widget named "MsgBox"
    // is counted.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MsgBox") && w->isVisible())
            boxes.append(static_cast<MsgBox*>(w));
    return boxes;
}

bool startUiWithBuiltInSkin() {
    if (!tk::ThreadRegistry::instance().registerCurrentThread(0)) return false;
    QApplication::setQuitOnLastWindowClosed(false);
    if (!tk::skin().open(builtInSkin())) return false;
    // A missing language file loads empty text rather than failing.
    tk::strings().load(tk::skin().read("resources/lang/en-us/gdstrings.ini").value_or(""));
    return true;
}

bool runMainThread(StartupOptions options, const std::function<void(MainThread&)>& during,
                   int watchdogMs) {
    MainThread main(std::move(options));
    bool watchdogFired = false;
    // With zero delay, `during` runs only once main.run() has started the loop.
    QTimer::singleShot(0, qApp, [&] { during(main); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [&] {
        watchdogFired = true;
        closeAllWindows();
        QCoreApplication::quit();
    });
    watchdog.start(watchdogMs);
    main.run();
    // True only when `during` ended the loop before the watchdog fired.
    return !watchdogFired;
}

void closeAllWindows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The main window's close only hides it while a tray icon is shown.
        if (auto* form = dynamic_cast<MainForm*>(w))
            form->quit();
        else if (w->isVisible())
            w->close();
    }
    // Handles the pending close events so that the windows are gone before the next test.
    QApplication::processEvents();
}

}  // namespace mervix::testing
