// mute_btn against emulated enclosures in process: with no device it sends
// nothing; otherwise one mute command, off the UI thread, reaches the
// controller of the current device and no other; a mute still queued when
// the window goes away is dropped.
#include <QAbstractButton>
#include <QTest>
#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "app/main_thread.h"
#include "app/skin_data.h"
#include "emu_backend.h"
#include "enclosure.h"
#include "inproc_api.h"
#include "scenario.h"
#include "screens/main_form.h"
#include "screens/overview_page.h"
#include "support.h"
#include "toolkit/skin_archive.h"
#include "toolkit/threads.h"

using namespace mervix;

namespace {

// What reached the library through the table.
struct Calls {
    // The mutex guards mutes and muteOnUiThread, which are written on whatever thread runs the
    // mute command.
    std::mutex mutex;
    std::vector<int> mutes;  // controller index of each SetAlarmMute
    bool muteOnUiThread = false;
    // reads is atomic so the wait loops on the UI thread can read it without taking the mutex.
    std::atomic<int> reads{0};  // finished InitAllController calls

    void reset() {
        std::lock_guard lock(mutex);
        mutes.clear();
        muteOnUiThread = false;
        reads = 0;
    }
    std::vector<int> mutesSeen() {
        std::lock_guard lock(mutex);
        return mutes;
    }
};
// A global, because the plain function pointers in the ApiTable cannot capture state; init resets
// it before each test.
Calls calls;

// Records the controller index and whether the call ran on the UI thread, then forwards to
// _SetAlarmMute_ so the emulated chip still changes.
int countingMute(std::uint8_t ctrlIndex) {
    {
        std::lock_guard lock(calls.mutex);
        calls.mutes.push_back(ctrlIndex);
        if (QThread::currentThread() == qApp->thread()) calls.muteOnUiThread = true;
    }
    return _SetAlarmMute_(ctrlIndex);
}

// Counts only after the real read returns, so reads >= 1 means at least one full read has
// finished.
std::uint8_t countingRead(CtrlInfo* table) {
    const std::uint8_t found = _InitAllController_(table);
    ++calls.reads;
    return found;
}

// The library's own entry points, two of them counted on the way through.
ApiTable countingTable() {
    ApiTable table = testing::inProcessTable();
    table.SetAlarmMute = &countingMute;
    table.InitAllController = &countingRead;
    return table;
}

bool muted(emu::Enclosure& e) {
    // The buzzer flag is read inside Enclosure::with.
    return e.with([](emu::Model& m) { return m.state.chip.buzzerMuted; });
}

// Waits until thread 1 has run everything posted to it so far.
bool drainThread1() {
    // The flag is shared so that it stays alive if the wait times out before the task runs. The
    // result is false if the post fails or the flag is not set within 5000 ms.
    auto done = std::make_shared<std::atomic<bool>>(false);
    if (!tk::ThreadRegistry::instance().post(1, [done] { *done = true; })) return false;
    return QTest::qWaitFor([&] { return done->load(); }, 5000);
}

QAbstractButton* muteButton(QWidget* form) {
    return form->findChild<QAbstractButton*>(QStringLiteral("mute_btn"));
}

}  // namespace

class MuteTest : public QObject {
    Q_OBJECT

private slots:
    void init() { calls.reset(); }
    void cleanup() { testing::closeAllWindows(); }

    void muteReachesTheCurrentDeviceOnly_data() {
        QTest::addColumn<int>("enclosures");
        QTest::addColumn<int>("device");  // the one chosen in the tree
        // "no device" attaches no enclosure, and device 0 is chosen anyway.
        QTest::newRow("no device") << 0 << 0;
        QTest::newRow("one device") << 1 << 0;
        QTest::newRow("second of two") << 2 << 1;
    }
    void muteReachesTheCurrentDeviceOnly() {
        QFETCH(int, enclosures);
        QFETCH(int, device);
        emu::EmuBackend backend;
        std::array<emu::Enclosure, 2> enclosure;
        for (int i = 0; i < enclosures; ++i) {
            emu::scenario::sample(enclosure[i]);
            // Each enclosure gets its own serial, the base plus i, so the muted one can be
            // identified afterwards.
            enclosure[i].with([i](emu::Model& m) { m.state.chip.serial = 0x00B00000u + i; });
            backend.attach(enclosure[i]);
        }
        ApiBinding api(countingTable());
        StartupOptions options;
        options.api = &api;
        options.langId = 0x0409;
        options.refreshPeriodMs = 150;

        QString failure = "the loop never ran the test";
        std::uint32_t chosenSerial = 0;
        int boxes = -1;
        // runMainThread reports whether the loop ended; the body stores the first failure text, or
        // an empty one.
        const bool ended = testing::runMainThread(options, [&](MainThread& main) {
            MainForm* form = main.mainForm();
            failure = [&]() -> QString {
                if (!form) return "no main window";
                if (!QTest::qWaitFor(
                        [&] {
                            // The reads check makes the zero-device case wait for a finished read
                            // rather than accept a count that no pass has produced yet.
                            return calls.reads >= 1 && form->snapshot()->deviceCount == enclosures;
                        },
                        5000))
                    return QString("%1 devices shown").arg(form->snapshot()->deviceCount);
                form->overviewPage()->deviceSelected(device);
                if (form->currentDevice() != device) return "the device was not chosen";
                // The chosen device's serial is taken from the snapshot, so the check below
                // matches enclosures by serial instead of assuming table index i is enclosure[i].
                chosenSerial = form->snapshot()->table[device].SerialNumber;
                QAbstractButton* mute = muteButton(form);
                if (!mute) return "no mute_btn";
                QTest::mouseClick(mute, Qt::LeftButton);
                // The mute runs on thread 1, so draining it ensures the command has finished
                // before calls and boxes are read.
                if (!drainThread1()) return "thread 1 never came back";
                boxes = testing::openBoxes().size();
                return {};
            }();
            if (form) form->close();
        });
        QVERIFY(ended);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const std::vector<int> expected =
            enclosures == 0 ? std::vector<int>{} : std::vector<int>{device};
        QCOMPARE(calls.mutesSeen(), expected);
        QVERIFY2(!calls.muteOnUiThread, "the mute command blocked the UI thread");
        // Only the enclosure whose serial matches the chosen one may be muted; every other one
        // must stay unmuted.
        for (int i = 0; i < enclosures; ++i) {
            const bool chosen = enclosure[i].with([](emu::Model& m) {
                return m.state.chip.serial;
            }) == chosenSerial;
            QCOMPARE(muted(enclosure[i]), chosen);
        }
        QCOMPARE(boxes, 0);  // nothing to tell, whatever the answer
    }

    void muteQueuedBehindAGoneWindowIsDropped() {
        emu::EmuBackend backend;
        emu::Enclosure enclosure;
        emu::scenario::sample(enclosure);
        backend.attach(enclosure);
        ApiBinding api(countingTable());
        // The library is loaded by hand here; load returns 0 in this setup.
        QCOMPARE(api.load(), 0);

        // The form is built without MainThread, so thread 0 is registered, the skin is opened and
        // MiscThread is started here, then undone in reverse at the end.
        QVERIFY(tk::ThreadRegistry::instance().registerCurrentThread(0));
        tk::skin().open(builtInSkin());
        MiscThread misc;
        QVERIFY(misc.startAndWait());
        auto monitor = std::make_shared<Monitor>(Monitor::fromLibrary(api), nullptr, EventTexts{});
        auto* form = new MainForm(MainFormParts{&api, monitor, nullptr});
        form->initialise();
        // The first pass finds the one emulated device and returns DeviceCount.
        QCOMPARE(monitor->refresh(), Monitor::Pass::DeviceCount);
        QVERIFY(QTest::qWaitFor([&] { return form->snapshot()->deviceCount == 1; }, 5000));

        // Thread 1 is busy when the mute is posted, and the window goes away
        // before the mute's turn comes.
        std::promise<void> release;
        // The task marks itself busy and then blocks on the shared future, holding thread 1 until
        // release.set_value.
        auto busy = std::make_shared<std::atomic<bool>>(false);
        tk::ThreadRegistry::instance().post(1, [busy, gate = release.get_future().share()] {
            *busy = true;
            gate.wait();
        });
        QVERIFY(QTest::qWaitFor([&] { return busy->load(); }, 5000));
        // The mute is queued behind the blocked task, and the form is deleted before that task is
        // released.
        QTest::mouseClick(muteButton(form), Qt::LeftButton);
        delete form;
        release.set_value();
        QVERIFY(drainThread1());

        // Neither the library nor the enclosure saw the mute after the form was gone.
        QCOMPARE(calls.mutesSeen(), std::vector<int>{});
        QVERIFY(!muted(enclosure));
        misc.stopAndWait();
        tk::skin().close();
        tk::ThreadRegistry::instance().unregisterCurrentThread(0);
    }
};

QTEST_MAIN(MuteTest)
#include "mute_test.moc"
