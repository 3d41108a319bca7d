// The window's life outside the screen, on a real X display: with a tray host
// the close button and the window manager's close both hide the window behind
// its icon (saying so once), the icon brings it back and the tray menu's Exit
// ends the program unless a firmware update runs; with none, closing ends the
// program and minimising works, with or without a window manager.
// run_with_tray.sh says through MERVIX_WM and MERVIX_TRAY_HOST which desktop
// this run has.
#include <dlfcn.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>
#include <functional>

#include "app/main_thread.h"
#include "screens/main_form.h"
#include "support.h"

using namespace mervix;

namespace {

bool trayHostInThisRun() { return qEnvironmentVariable("MERVIX_TRAY_HOST") == "trayer"; }

QAbstractButton* button(MainForm* form, const char* name) {
    return form->findChild<QAbstractButton*>(QString::fromLatin1(name));
}

QAction* trayAction(MainForm* form, const char* name) {
    return form->trayMenu() ? form->trayMenu()->findChild<QAction*>(QString::fromLatin1(name))
                            : nullptr;
}

StartupOptions options(ApiBinding& api) {
    StartupOptions o;
    o.api = &api;
    o.langId = 0x0409;
    o.refreshPeriodMs = 100;
    return o;
}

// The tray round trip; empty when Exit was chosen at the end, which ends the
// loop, otherwise what went wrong.
QString trayRoundTrip(MainForm* form, const int& reads) {
    if (!form || !form->isVisible()) return "no main window";
    QSystemTrayIcon* tray = form->trayIcon();
    if (!tray || !tray->isVisible()) return "no tray icon although a tray host runs";
    // The host embeds the icon: it then has a place on the screen.
    if (!QTest::qWaitFor([&] { return tray->geometry().isValid(); }, 5000))
        return "the tray host never placed the icon";
    QAction* open = trayAction(form, "open_tray");
    QAction* exit = trayAction(form, "exit_tray");
    if (!open || !exit || tray->contextMenu() != form->trayMenu()) return "no tray menu";
    if (open->text() != "Show" || exit->text() != "Exit")
        return "tray menu reads " + open->text() + " / " + exit->text();

    QAbstractButton* close = button(form, "close_btn");
    if (!close) return "no close_btn";
    // Each way back: a double click on the icon, then the menu's Show.
    const struct {
        const char* how;
        std::function<void()> reopen;
    } ways[] = {
        {"double click", [&] { emit tray->activated(QSystemTrayIcon::DoubleClick); }},
        {"open_tray", [&] { open->trigger(); }},
    };
    // Each way away: close_btn, then the window manager's close (Alt+F4).
    const struct {
        const char* how;
        std::function<void()> hide;
    } closes[] = {
        {"close_btn", [&] { QTest::mouseClick(close, Qt::LeftButton); }},
        {"the window manager's close", [&] { form->windowHandle()->close(); }},
    };
    int n = 0;
    for (const auto& way : ways) {
        const auto& away = closes[n++ % 2];
        away.hide();
        if (form->isVisible()) return QString(away.how) + " left the window on the screen";
        if (!tray->isVisible()) return QString(away.how) + " took the icon away";
        // The first time only, the tray says where the window went.
        if (form->stillRunningNotices() != 1)
            return QString("%1 tray messages after %2")
                .arg(form->stillRunningNotices())
                .arg(away.how);
        // Monitoring goes on behind the hidden window.
        const int before = reads;
        if (!QTest::qWaitFor([&] { return reads >= before + 2; }, 5000))
            return "monitoring stopped while the window was hidden";
        way.reopen();
        if (!form->isVisible() || form->isMinimized())
            return QString("the window did not come back after ") + way.how;
        if (!QTest::qWaitForWindowExposed(form))
            return QString("the window is not drawn after ") + way.how;
    }

    // An update stopped half-way would leave the controller without working
    // firmware: Exit is ignored meanwhile.
    form->setFirmwareUpdating(true);
    exit->trigger();
    QTest::qWait(300);
    if (!form->isVisible() || !tray->isVisible())
        return "Exit during a firmware update closed the window or removed the icon";
    const int before = reads;
    if (!QTest::qWaitFor([&] { return reads >= before + 2; }, 5000))
        return "monitoring stopped after Exit during a firmware update";

    form->setFirmwareUpdating(false);
    exit->trigger();
    if (tray->isVisible()) return "Exit left the icon in the tray";
    return {};
}

}  // namespace

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // trayer takes the tray selection a moment after it starts.
        if (trayHostInThisRun())
            QVERIFY2(
                QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000),
                "trayer runs but no tray is available");
    }
    void cleanup() { testing::closeAllWindows(); }

    void withTrayHostCloseHidesAndExitEnds() {
        if (!trayHostInThisRun()) {
            const QString missing = qEnvironmentVariable("MERVIX_TRAY_MISSING");
            // CI installs the tray host: there a missing one is a failure.
            if (!missing.isEmpty() && qEnvironmentVariable("CI") == "true")
                QFAIL(qPrintable("no tray host: " + missing));
            if (!missing.isEmpty()) QSKIP(qPrintable("no tray host: " + missing));
            QSKIP("this run has no tray host (run_with_tray.sh runs one with trayer)");
        }
        ApiBinding api(testing::fakeLibrary("full").toStdString());
        QCOMPARE(api.load(), 0);
        const int* reads = static_cast<int*>(dlsym(api.handle(), "fake_init_calls"));
        QVERIFY(reads);
        QString failure = "the loop never ran the test";
        const bool ended = testing::runMainThread(
            options(api),
            [&](MainThread& main) {
                failure = trayRoundTrip(main.mainForm(), *reads);
                // A hidden window is closed too: that ends the loop at once.
                if (!failure.isEmpty() && main.mainForm()) main.mainForm()->quit();
            },
            30000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(ended, "Exit did not end the UI loop");
        QVERIFY(!tk::ThreadRegistry::instance().isRegistered(1));
    }

    // Without a tray nothing would bring a hidden window back: closing ends
    // the program, and minimising leaves the window reachable, minimised by
    // a window manager or, without one, put behind the others.
    void withoutTrayHostMinimiseAndClose_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close_btn") << "close_btn";
        QTest::newRow("window manager's close") << "window";
    }
    void withoutTrayHostMinimiseAndClose() {
        QFETCH(QString, how);
        if (trayHostInThisRun()) QSKIP("this run has a tray host");
        const bool windowManager = qEnvironmentVariable("MERVIX_WM") != "none";
        ApiBinding api(testing::fakeLibrary("full").toStdString());
        bool available = true, iconShown = true, minimised = false, usable = false;
        bool closed = false;
        const bool ended = testing::runMainThread(options(api), [&](MainThread& main) {
            MainForm* form = main.mainForm();
            if (!form || !QTest::qWaitForWindowExposed(form)) return;
            available = QSystemTrayIcon::isSystemTrayAvailable();
            iconShown = form->trayIcon() && form->trayIcon()->isVisible();
            if (QAbstractButton* min = button(form, "minbtn"))
                QTest::mouseClick(min, Qt::LeftButton);
            if (windowManager) {
                minimised =
                    QTest::qWaitFor([&] { return !form->windowHandle()->isExposed(); }, 3000);
                form->showFromTray();
            } else {
                // Nothing takes the request: the window must stay on the
                // screen, not stuck in a state it cannot leave.
                QTest::qWait(800);
                minimised = form->isVisible() && !form->isMinimized();
            }
            usable = QTest::qWaitForWindowExposed(form) && form->isVisible();
            if (how == "close_btn") {
                if (QAbstractButton* close = button(form, "close_btn"))
                    QTest::mouseClick(close, Qt::LeftButton);
            } else {
                form->windowHandle()->close();
            }
            closed = !form->isVisible();
        });
        QVERIFY2(ended, "closing without a tray must end the program");
        QVERIFY(!available);
        QVERIFY(!iconShown);
        QVERIFY2(minimised,
                 windowManager ? "minbtn did not minimise" : "minbtn left the window unusable");
        QVERIFY(usable);
        QVERIFY(closed);
    }
};

QTEST_MAIN(TrayTest)
#include "tray_test.moc"
