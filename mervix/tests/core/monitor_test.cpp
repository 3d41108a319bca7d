// Monitoring passes against a scripted library: when a pass reads, believes,
// ignores, compares and publishes, and what reaches the hooks and the log.
#include "core/monitor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <deque>
#include <thread>

#include "core/api.h"
#include "core/event_log.h"
#include "records.h"

using namespace mervix;
using namespace mervix::testing;

namespace {

// The library as a queue of answers, one per pass.
struct Script {
    struct Answer {
        int count;
        ControllerTable table;
        int records;  // how many records the library writes
    };
    std::deque<Answer> answers;
    int reads = 0;
    bool overrun = false;

    void push(int count, const ControllerTable& table, int records = VOLKIT_MAX_CONTROLLERS) {
        answers.push_back({count, table, records});
    }
    void push(int count, std::initializer_list<Ctrl> ctrls) { push(count, tableOf(ctrls)); }
    void pushEmpty(int times = 1) {
        for (int i = 0; i < times; ++i) push(0, tableOf({}));
    }

    Monitor::ReadControllers reader() {
        return [this](CtrlInfo* out) {
            ++reads;
            if (answers.empty()) {
                overrun = true;
                return -1;
            }
            const Answer a = answers.front();
            answers.pop_front();
            std::memcpy(out, a.table.data(), sizeof(CtrlInfo) * a.records);
            return a.count;
        };
    }
};

// Each hook call as a line; event hooks note how many entries the log file
// held at that moment, so the order of hooks and appends shows.
struct Recorder {
    QStringList calls;
    std::shared_ptr<EventLog> log;
    SnapshotPtr lastHanded;

    QString logged() const {
        return log ? QStringLiteral(" (log %1)").arg(log->load().size()) : QString();
    }
    MonitorHooks hooks() {
        MonitorHooks h;
        h.popup = [this](const MonitorEvent& e) { calls << "popup " + e.entry.info + logged(); };
        h.entryAdded = [this](const MonitorEvent& e, const EventLog::Appended& a) {
            calls << "entry " + e.entry.info + logged() +
                         (a.written ? QStringLiteral(" written") : QStringLiteral(" lost"));
        };
        h.deviceCountChanged = [this](const SnapshotPtr& s) {
            calls << QStringLiteral("count %1").arg(s->deviceCount);
            lastHanded = s;
        };
        h.passEnded = [this](const SnapshotPtr& s, bool layoutChanged) {
            calls << QStringLiteral("end layout=%1").arg(layoutChanged);
            lastHanded = s;
        };
        return h;
    }
};

// A monitor over a script, logging into a temporary folder.
struct Rig {
    QTemporaryDir dir;
    Script script;
    Recorder rec;
    std::shared_ptr<EventLog> log;
    std::unique_ptr<Monitor> monitor;

    explicit Rig(bool withLog = true) {
        if (withLog) {
            log = std::make_shared<EventLog>(dir.filePath("DedazidIvorAduzevi/log"));
            log->createFolder();
        }
        rec.log = log;
        monitor = std::make_unique<Monitor>(script.reader(), log, englishTexts());
        monitor->setClock(fixedTime);
        monitor->setHooks(rec.hooks());
    }
    Monitor::Pass pass() { return monitor->refresh(); }
    SnapshotPtr snap() const { return monitor->snapshot(); }
};

Ctrl mirror(std::uint8_t status = 3) {
    return Ctrl().array(0, "Mirror", status).member(0, "SER1", 0).member(1, "SER2", 0);
}

using Pass = Monitor::Pass;

}  // namespace

class MonitorTest : public QObject {
    Q_OBJECT

private slots:
    void busyPassReadsNothing() {
        Rig rig;
        rig.script.push(1, {mirror()});
        rig.monitor->setBusy(true);
        QCOMPARE(rig.pass(), Pass::Busy);
        QCOMPARE(rig.script.reads, 0);
        QVERIFY(rig.rec.calls.isEmpty());
        QCOMPARE(rig.snap()->generation, 0u);

        rig.monitor->setBusy(false);
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        QCOMPARE(rig.script.reads, 1);
    }

    void firstPassTakesDevicesWithoutEvents() {
        Rig rig;
        const ControllerTable table = tableOf({mirror(), Ctrl(11, 7002).freeDisk(0, "SER9")});
        rig.script.push(2, table);
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        QCOMPARE(rig.rec.calls, QStringList{"count 2"});
        const SnapshotPtr s = rig.snap();
        QCOMPARE(s->deviceCount, 2);
        QCOMPARE(s->generation, 1u);
        QVERIFY(sameBytes(s->table, table));
        QCOMPARE(rig.rec.lastHanded, s);
        QVERIFY(!QFile::exists(rig.log->path()));
    }

    // The first five empty results in a row change nothing; the sixth is
    // believed. A pass that takes a table starts the count again.
    void emptyResultsBelievedOnTheSixth() {
        Rig rig;
        rig.script.pushEmpty();
        QCOMPARE(rig.pass(), Pass::EmptyIgnored);
        rig.script.push(1, {mirror()});
        QCOMPARE(rig.pass(), Pass::DeviceCount);

        rig.script.pushEmpty(3);
        for (int i = 0; i < 3; ++i) QCOMPARE(rig.pass(), Pass::EmptyIgnored);
        rig.script.push(1, {mirror().freeDisk(3, "SER4")});
        QCOMPARE(rig.pass(), Pass::Compared);
        rig.rec.calls.clear();

        const SnapshotPtr before = rig.snap();
        rig.script.pushEmpty(5);
        for (int i = 1; i <= 5; ++i) {
            QCOMPARE(rig.pass(), Pass::EmptyIgnored);
            QCOMPARE(rig.snap(), before);
        }
        QVERIFY(rig.rec.calls.isEmpty());

        rig.script.pushEmpty();
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        QCOMPARE(rig.rec.calls, QStringList{"count 0"});
        QCOMPARE(rig.snap()->deviceCount, 0);
        QVERIFY(sameBytes(rig.snap()->table, tableOf({})));
        QVERIFY(!QFile::exists(rig.log->path()));
    }

    // The device answering between empty results, with the same table as
    // before, shows it is there: the count starts again.
    void unchangedAnswerBreaksTheRunOfEmptyResults() {
        Rig rig;
        rig.script.push(1, {mirror()});
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        rig.script.pushEmpty(3);
        for (int i = 0; i < 3; ++i) QCOMPARE(rig.pass(), Pass::EmptyIgnored);
        rig.script.push(1, {mirror()});
        QCOMPARE(rig.pass(), Pass::Unchanged);
        rig.script.pushEmpty(5);
        for (int i = 0; i < 5; ++i) QCOMPARE(rig.pass(), Pass::EmptyIgnored);
        QCOMPARE(rig.snap()->deviceCount, 1);
    }

    void unchangedTableCallsNothing() {
        Rig rig;
        rig.script.push(1, {mirror()});
        rig.script.push(1, {mirror()});
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        const SnapshotPtr first = rig.snap();
        QCOMPARE(rig.pass(), Pass::Unchanged);
        QCOMPARE(rig.rec.calls, QStringList{"count 1"});
        QCOMPARE(rig.snap(), first);
    }

    // Records the library leaves alone are zero, not the last pass's.
    void freshTableStartsZeroed() {
        Rig rig;
        rig.script.push(2, {mirror(), Ctrl(11, 7002).freeDisk(0, "SER9")});
        rig.script.push(1, tableOf({mirror(), Ctrl(11, 7002).freeDisk(0, "SER9")}), 1);
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        QVERIFY(sameBytes(rig.snap()->table, tableOf({mirror()})));
    }

    // For each event: pop-up (when called for), the line in the log, the
    // entry hook; then the end of the pass.
    void eventsReachHooksAndLogInOrder() {
        Rig rig;
        rig.script.push(1, {mirror().freeDisk(3, "SER4").freeDisk(4, "SER5")});
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        rig.rec.calls.clear();

        const ControllerTable after = tableOf({Ctrl()
                                                   .array(0, "Mirror", 1)
                                                   .member(0, "SER1", 0)
                                                   .array(1, "Pair")
                                                   .member(3, "SER4", 1)
                                                   .member(4, "SER5", 1)});
        rig.script.push(1, after);
        QCOMPARE(rig.pass(), Pass::Compared);
        const QString removed = "Disk(SER2): Hard drive is unplugged;Mirror RAID degraded";
        QCOMPARE(
            rig.rec.calls,
            (QStringList{"popup " + removed + " (log 0)", "entry " + removed + " (log 1) written",
                         "entry Pair RAID created (log 2) written", "end layout=1"}));
        const LogLines lines = rig.log->load();
        QCOMPARE(lines.size(), 2u);
        QCOMPARE(lines.at(0), (LogEntry{"Device 1", kFixedTimeText, "WARNING", removed}));
        QCOMPARE(lines.at(1),
                 (LogEntry{"Device 1", kFixedTimeText, "Information", "Pair RAID created"}));
        const SnapshotPtr s = rig.snap();
        QCOMPARE(rig.rec.lastHanded, s);
        QVERIFY(sameBytes(s->table, after));
        QCOMPARE(s->generation, 2u);

        // A change that moves no disk between arrays: the pass ends quietly.
        rig.rec.calls.clear();
        rig.script.push(1, tableOf({Ctrl(after[0]).freeDisk(2, "SER3")}));
        QCOMPARE(rig.pass(), Pass::Compared);
        QCOMPARE(rig.rec.calls, QStringList{"end layout=0"});
        QCOMPARE(rig.log->load().size(), 2u);
    }

    void withoutLogEventsStillReachHooks() {
        Rig rig(false);
        rig.script.push(1, {mirror()});
        rig.script.push(1, {mirror(0).unplug(1)});
        rig.pass();
        QCOMPARE(rig.pass(), Pass::Compared);
        const QString removed = "Disk(SER2): Hard drive is unplugged;Mirror RAID broken";
        QCOMPARE(rig.rec.calls, (QStringList{"count 1", "popup " + removed,
                                             "entry " + removed + " lost", "end layout=1"}));
    }

    // A reader keeps the table it holds, whatever later passes publish.
    void heldSnapshotNeverChanges() {
        Rig rig;
        rig.script.push(1, {mirror()});
        rig.script.push(1, {mirror(1).unplug(1)});
        rig.pass();
        const SnapshotPtr held = rig.snap();
        QCOMPARE(rig.pass(), Pass::Compared);
        QVERIFY(rig.snap() != held);
        QCOMPARE(rig.snap()->generation, held->generation + 1);
        QCOMPARE(held->generation, 1u);
        QVERIFY(sameBytes(held->table, tableOf({mirror()})));
        QVERIFY(sameBytes(rig.snap()->table, tableOf({mirror(1).unplug(1)})));
    }

    // A reader on another thread sees only whole tables, in generation order,
    // while passes alternate between two tables.
    void readersSeeWholeTables() {
        const ControllerTable a = tableOf({mirror()});
        const ControllerTable b = tableOf({mirror(1).unplug(1)});
        const int passes = 400;
        std::atomic<int> left{passes + 1};
        Monitor monitor(
            [&](CtrlInfo* out) {
                const int n = left.fetch_sub(1);
                std::memcpy(out, (n % 2 ? a : b).data(), sizeof a);
                return 1;
            },
            nullptr, englishTexts());
        std::atomic<bool> done{false};
        std::atomic<int> torn{0}, backwards{0}, seen{0};
        std::thread reader([&] {
            std::uint64_t last = 0;
            while (!done.load()) {
                const SnapshotPtr s = monitor.snapshot();
                if (s->generation < last) ++backwards;
                last = s->generation;
                if (s->generation > 0 && !sameBytes(s->table, a) && !sameBytes(s->table, b)) ++torn;
                ++seen;
            }
        });
        while (seen.load() == 0) std::this_thread::yield();  // the reader is running
        for (int i = 0; i <= passes; ++i) monitor.refresh();
        done = true;
        reader.join();
        QCOMPARE(torn.load(), 0);
        QCOMPARE(backwards.load(), 0);
        QCOMPARE(monitor.snapshot()->generation, std::uint64_t(passes + 1));
    }

    // A second enclosure: the table is taken and the screens rebuilt, but
    // the disk pulled in the first one meanwhile is not logged.
    void deviceCountChangeLogsNothing() {
        Rig rig;
        rig.script.push(1, {mirror()});
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        rig.rec.calls.clear();

        const ControllerTable two = tableOf({mirror(1).unplug(1), Ctrl(11, 7002)});
        rig.script.push(2, two);
        rig.script.push(2, two);
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        QCOMPARE(rig.rec.calls, QStringList{"count 2"});
        QCOMPARE(rig.snap()->deviceCount, 2);
        QVERIFY(sameBytes(rig.snap()->table, two));
        QVERIFY(!QFile::exists(rig.log->path()));
        QCOMPARE(rig.pass(), Pass::Unchanged);
    }

    // The screens and the log show "JBOD" for a JBOD's "Large"; the same
    // table from the library is still no change.
    void rewrittenJbodNameStaysQuiet() {
        Rig rig;
        const Ctrl raw =
            Ctrl().array(0, "Large Pool", 3, 2).member(0, "SER1", 0).member(1, "SER2", 0);
        rig.script.push(1, {raw});
        rig.script.push(1, {raw});
        rig.script.push(1, {Ctrl(raw).noArray(0)});
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        QCOMPARE(QByteArray(rig.snap()->table[0].Raid[0].ModelName), QByteArray("JBOD Pool"));
        QCOMPARE(rig.pass(), Pass::Unchanged);
        QCOMPARE(rig.rec.calls, QStringList{"count 1"});

        QCOMPARE(rig.pass(), Pass::Compared);
        QCOMPARE(rig.rec.calls.mid(1),
                 (QStringList{"entry JBOD Pool RAID deleted (log 1) written", "end layout=1"}));
    }

    // The table has room for 8 controllers whatever the library says.
    void countAboveEightStopsAtEight() {
        Rig rig;
        ControllerTable table;
        for (int i = 0; i < 8; ++i)
            table[i] =
                Ctrl(std::uint16_t(10 + i), std::uint32_t(i)).array(0, "A").member(0, "S", 0).c;
        rig.script.push(12, table);
        rig.script.push(255, table);
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        QCOMPARE(rig.snap()->deviceCount, 8);
        QCOMPARE(rig.pass(), Pass::Unchanged);

        std::memset(&table[7].Sata[0], 0, sizeof(SataEntry));
        rig.script.push(9, table);
        QCOMPARE(rig.pass(), Pass::Compared);
        const LogLines lines = rig.log->load();
        QCOMPARE(lines.size(), 1u);
        QCOMPARE(lines.at(0).device, QString("Device 8"));
    }

    // Without a library a pass changes nothing and is no empty result.
    void noLibraryDoesNothing() {
        Rig rig;
        rig.script.push(1, {mirror()});
        QCOMPARE(rig.pass(), Pass::DeviceCount);
        const SnapshotPtr s = rig.snap();
        for (int i = 0; i < 7; ++i) {
            rig.script.push(-1, tableOf({}));
            QCOMPARE(rig.pass(), Pass::NoLibrary);
        }
        QCOMPARE(rig.snap(), s);
        rig.script.pushEmpty();
        QCOMPARE(rig.pass(), Pass::EmptyIgnored);
        QCOMPARE(rig.rec.calls, QStringList{"count 1"});

        Monitor none(nullptr, nullptr, englishTexts());
        QCOMPARE(none.refresh(), Pass::NoLibrary);
    }

    // Through a binding: nothing is read before it is loaded or after it
    // is unloaded, and the read is made under the binding's lock.
    void readsThroughTheBinding() {
        ApiTable t;
        fillSlots(t);
        t.InitAllController = &initAll;
        ApiBinding api(t);
        Monitor monitor(Monitor::fromLibrary(api), nullptr, englishTexts());
        s_initCalls = 0;
        QCOMPARE(monitor.refresh(), Pass::NoLibrary);
        QCOMPARE(api.load(), 0);
        s_lock = api.lock();
        QCOMPARE(monitor.refresh(), Pass::DeviceCount);
        QCOMPARE(s_initCalls, 1);
        QVERIFY(s_lockHeld);
        QCOMPARE(monitor.snapshot()->deviceCount, 1);
        QCOMPARE(monitor.snapshot()->table[0].ChipId, 12);
        api.unload();
        QCOMPARE(monitor.refresh(), Pass::NoLibrary);
        QCOMPARE(s_initCalls, 1);
    }

private:
    template <typename F>
    struct Zero;
    template <typename R, typename... A>
    struct Zero<R (*)(A...)> {
        static R call(A...) { return R{}; }
    };
    static void fillSlots(ApiTable& t) {
#define FILL_SLOT(name) t.name = &Zero<decltype(t.name)>::call;
        MERVIX_API_SLOTS(FILL_SLOT)
#undef FILL_SLOT
    }
    static inline std::mutex* s_lock = nullptr;
    static inline bool s_lockHeld = false;
    static inline int s_initCalls = 0;
    static std::uint8_t initAll(CtrlInfo* table) {
        ++s_initCalls;
        // Another thread cannot take the lock while the read runs.
        std::thread probe([] {
            s_lockHeld = !s_lock->try_lock();
            if (!s_lockHeld) s_lock->unlock();
        });
        probe.join();
        std::memset(table, 0, sizeof(CtrlInfo) * VOLKIT_MAX_CONTROLLERS);
        table[0].ChipId = 12;
        return 1;
    }
};

QTEST_GUILESS_MAIN(MonitorTest)
#include "monitor_test.moc"
