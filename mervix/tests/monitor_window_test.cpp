// The window against an emulated enclosure: the start-up's first pass takes
// the device, and a disk pulled from a RAID 1 becomes one warning entry, in
// the log file, on the Log page and in a box two seconds later.
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/main_thread.h"
#include "app/skin_data.h"
#include "control.h"
#include "core/log_line.h"
#include "emu_backend.h"
#include "enclosure.h"
#include "inproc_api.h"
#include "scenario.h"
#include "screens/log_page.h"
#include "screens/main_form.h"
#include "support.h"
#include "toolkit/skin_archive.h"
#include "toolkit/threads.h"

using namespace mervix;

namespace {

QString labelText(QWidget* root, const char* name) {
    // Returns "<missing>" when root is null or no label has that name, so the later comparisons
    // fail with a readable value.
    auto* label = root ? root->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    return label ? label->text() : QStringLiteral("<missing>");
}

// The file's entries.
QList<LogEntry> fileEntries(const QString& path) {
    QFile file(path);
    QList<LogEntry> out;
    // A file that cannot be opened yields an empty list, which compares as "no entries".
    if (!file.open(QIODevice::ReadOnly)) return out;
    const LogLines lines = LogLines::fromFile(file.readAll());
    for (std::size_t i = 0; i < lines.size(); ++i) out.append(lines.at(i));
    return out;
}

}  // namespace

class MonitorWindowTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { testing::closeAllWindows(); }

    void pulledMemberIsLoggedShownAndAnnounced() {
        emu::EmuBackend backend;
        emu::Enclosure enclosure;
        emu::scenario::sample(enclosure);  // RAID 1 on ports 0 and 1, no spare
        backend.attach(enclosure);
        // The API lock of this binding is also taken around the unplug below.
        ApiBinding api(testing::inProcessTable());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        StartupOptions options;
        options.api = &api;
        options.langId = 0x0409;
        // A short refresh period keeps passes frequent, well inside the 5000 ms waits.
        options.refreshPeriodMs = 150;
        // The data folder does not exist yet inside the temporary directory.
        options.logPath = dir.filePath("data/log");

        MainThread main(options);
        // failure starts non-empty, so if the posted lambda never runs the check after main.run
        // fails; the lambda clears it as its first step.
        QString failure = QStringLiteral("the loop never ran the test");
        QString serial, arrayName;
        LogEntry row;
        qint64 rowAt = -1, boxAt = -1;
        QString boxTitle, boxContent;
        // singleShot(0) runs this body once main.run's loop is going. Every exit path closes the
        // form, or quits when there is no form, so run returns.
        QTimer::singleShot(0, qApp, [&] {
            failure.clear();
            MainForm* form = main.mainForm();
            if (!form) {
                failure = "no main window";
                QCoreApplication::quit();
                return;
            }
            // The first pass takes the device; the window no longer says that
            // nothing is connected.
            if (!QTest::qWaitFor([&] { return form->snapshot()->deviceCount == 1; }, 5000)) {
                failure = "the device was never taken";
                form->close();
                return;
            }
            QWidget* noDevice = form->findChild<QWidget*>("p1lb3");
            if (!noDevice || noDevice->isVisibleTo(form)) {
                failure = "'No device connected!' still shown";
                form->close();
                return;
            }
            // The serial of the disk on port 1 and the name of its array are read before the pull,
            // to build the expected text afterwards.
            const CtrlInfo& before = form->snapshot()->table[0];
            serial = recordText(before.Sata[1].SerialNum);
            arrayName = recordText(before.Raid[before.Sata[1].Page0RaidIndex].ModelName);
            // No rows exist before the change, so the row that appears later can only come from
            // the pull.
            if (form->logPage()->model().rowCount() != 0) {
                failure = "rows before any change";
                form->close();
                return;
            }
            {
                // The unplug runs under the API's lock, so it cannot land in the middle of a
                // library call made by a pass holding the same lock.
                std::lock_guard lock(*api.lock());
                const auto result = emu::runControl(enclosure, "unplug 1");
                // A failed control command records its message but does not stop the test; the
                // check after run reports it.
                if (!result.ok) failure = QString::fromStdString(result.message);
            }
            // The clock starts right after the pull, and rowAt and boxAt are both measured from
            // it.
            QElapsedTimer clock;
            clock.start();
            LogModel& model = form->logPage()->model();
            if (!QTest::qWaitFor([&] { return model.rowCount() > 0; }, 5000)) {
                failure = "no row after the pull";
                form->close();
                return;
            }
            rowAt = clock.elapsed();
            row = model.entry(0);
            if (!QTest::qWaitFor([&] { return !testing::openBoxes().isEmpty(); }, 5000))
                failure = "no box after the row";
            boxAt = clock.elapsed();
            if (const auto boxes = testing::openBoxes(); boxes.size() == 1) {
                boxTitle = labelText(boxes[0], "title");
                boxContent = labelText(boxes[0], "content");
            }
            // Later passes see no further change.
            QTest::qWait(500);
            // After the 500 ms wait a second row would mean a later pass reported the same pull
            // again.
            if (model.rowCount() != 1) failure = "more than one row";
            form->close();
        });
        main.run();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const QString text =
            "Disk(" + serial + "): Hard drive removed;" + arrayName + " RAID degraded";
        QVERIFY(!serial.isEmpty() && !arrayName.isEmpty());
        QCOMPARE(row.device, "Device 1");
        QVERIFY2(
            QRegularExpression("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d$").match(row.time).hasMatch(),
            qPrintable(row.time));
        QCOMPARE(row.type, "WARNING");
        QCOMPARE(row.info, text);
        // The file holds exactly the one row shown on the page, with the same device, time, type
        // and info.
        QCOMPARE(fileEntries(options.logPath), QList<LogEntry>{row});
        QCOMPARE(boxTitle, "WARNING");
        QCOMPARE(boxContent, text);
        // The box must come at least 1500 ms after the row appears, allowing slack below the
        // two-second delay.
        QVERIFY2(boxAt - rowAt >= 1500, qPrintable(QString::number(boxAt - rowAt)));
    }

    void busyPausesPassesAndDisablesThePages() {
        // No MainThread runs here, so the test registers the current thread as 0 and opens the
        // skin itself, undoing both at the end.
        QVERIFY(tk::ThreadRegistry::instance().registerCurrentThread(0));
        tk::skin().open(builtInSkin());
        int reads = 0;
        // The reader counts its calls and reports zero devices, so a pass that reads is visible in
        // reads.
        auto monitor = std::make_shared<Monitor>(
            [&reads](CtrlInfo*) {
                ++reads;
                return 0;
            },
            nullptr, EventTexts{});
        {
            // The form lives in its own scope so it is destroyed before the skin is closed and the
            // thread unregistered.
            MainForm form(MainFormParts{nullptr, monitor, nullptr});
            form.initialise();
            const char* controls[] = {"page_list", "opb1", "opb2", "opb3", "opb4"};
            form.setBusy();
            QVERIFY(monitor->busy());
            // While busy, refresh returns Busy without calling the reader, so reads stays 0.
            QCOMPARE(monitor->refresh(), Monitor::Pass::Busy);
            QCOMPARE(reads, 0);
            for (const char* name : controls)
                QVERIFY2(!form.findChild<QWidget*>(name)->isEnabled(), name);
            form.clearBusy();
            QVERIFY(!monitor->busy());
            for (const char* name : controls)
                QVERIFY2(form.findChild<QWidget*>(name)->isEnabled(), name);
            // After clearBusy the next pass reads once; with zero devices found it returns
            // EmptyIgnored.
            QCOMPARE(monitor->refresh(), Monitor::Pass::EmptyIgnored);
            QCOMPARE(reads, 1);
        }
        tk::skin().close();
        tk::ThreadRegistry::instance().unregisterCurrentThread(0);
    }
};

QTEST_MAIN(MonitorWindowTest)
#include "monitor_window_test.moc"
