// The RAID page driven through its controls in the real window: the levels
// a device's disks allow, the preview row and Apply as disks are ticked,
// the records handed to the controller, delete mode, and the paced progress
// of an operation on a clock of the test's own, with a worker the test
// holds and releases.
#include "screens/raid_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

#include "app/main_thread.h"
#include "core/display_format.h"
#include "core/records.h"
#include "screens/main_form.h"
#include "support.h"
#include "toolkit/layout.h"
#include "toolkit/threads.h"

using namespace mervix;
using mervix::testing::Ctrl;
using mervix::testing::setText;

namespace {

// Builds one device per controller, with deviceCount equal to their number.
SnapshotPtr snapshotOf(std::initializer_list<Ctrl> ctrls) {
    auto s = std::make_shared<Snapshot>();
    s->table = testing::tableOf(ctrls);
    s->deviceCount = static_cast<int>(ctrls.size());
    return s;
}

// Free disks on ports 0, 1, ... of the given sizes (32 MiB units).
Ctrl freeDisks(std::initializer_list<std::uint32_t> sizes) {
    Ctrl c;
    int p = 0;
    for (std::uint32_t size : sizes) {
        // Each disk's serial is "S" plus its port. The index increments only after the size is
        // stored, so freeDisks({1000, 20}) puts 1000 units on port 0 and 20 on port 1.
        c.freeDisk(p, "S" + std::to_string(p));
        c.c.Sata[p++].DiskSize = size;
    }
    return c;
}

// Does the same as setMemberSlots, changing the controller in place rather than returning a copy.
void members(Ctrl& c, int r, std::initializer_list<int> ports, std::uint32_t units) {
    testing::setMemberSlots(c, r, ports, units);
}

// "ONE" (RAID 0, index 1) on ports 0 and 1; "THREE" (RAID 1, index 3) on
// ports 2 and 3 with a hot spare on port 4. Index 0 is left empty, so an
// order of indices is not an order of rows by accident.
Ctrl twoArrays() {
    Ctrl c;
    c.array(1, "ONE", 3, 0).array(3, "THREE", 3, 1);
    c.member(0, "A", 1).member(1, "B", 1).member(2, "C", 3).member(3, "D", 3).spare(4, "E", "AS3");
    // The spare's Page0RaidName repeats its array's name, "THREE".
    setText(c.c.Sata[4].Page0RaidName, "THREE");
    // ONE's members get 500 units per segment and THREE's get 700; the spare's disk has 900 units.
    members(c, 1, {0, 1}, 500);
    members(c, 3, {2, 3}, 700);
    c.c.Sata[4].DiskSize = 900;
    // RaidBit comes back as ArrayOption in delete records: 0x11 is 17 and 0x22 is 34, the "opt17"
    // and "opt34" that deleteMode expects.
    c.c.Raid[1].RaidBit = 0x11;
    c.c.Raid[3].RaidBit = 0x22;
    return c;
}

// A request record as one line: level, option, capacity, count, then
// "port:page:base:size" per member slot; anything else set is appended, so
// a record with stray bytes never reads like a clean one.
QString describe(const CreateRaidVol& r) {
    // The header fields come first, for example "L1 opt0 cap1998 n4".
    QStringList parts{QStringLiteral("L%1 opt%2 cap%3 n%4")
                          .arg(r.RaidLevel)
                          .arg(r.ArrayOption)
                          .arg(r.Capacity)
                          .arg(r.MemberCount)};
    // Slots past MemberCount are printed too whenever any of their fields is set, so a stray
    // filled slot lengthens the line.
    for (int k = 0; k < VOLKIT_MAX_MEMBERS; ++k)
        if (k < r.MemberCount || r.SataPort[k] || r.SataPage[k] || r.SegBase[k] || r.SegSize[k])
            parts << QStringLiteral("%1:%2:%3:%4")
                         .arg(r.SataPort[k])
                         .arg(r.SataPage[k])
                         .arg(r.SegBase[k])
                         .arg(r.SegSize[k]);
    // Fields the expected lines never contain add a single "+extra": OptionValue, the first byte
    // of VolumeName, and any MemberRole or ArrayTag byte.
    bool extra = r.OptionValue != 0 || r.VolumeName[0] != 0;
    for (std::uint8_t b : r.MemberRole) extra = extra || b != 0;
    for (std::uint8_t b : r.ArrayTag) extra = extra || b != 0;
    if (extra) parts << QStringLiteral("+extra");
    return parts.join(QLatin1Char(' '));
}

// The controller's side of ConfigRaid: records every call and answers only
// when the test lets it, so an operation runs for as long as a test needs.
struct Worker {
    // Records one ConfigRaid call as it arrived: the device, each record described, and the mode
    // (1 for create and 2 for delete in these tests).
    struct Call {
        int device;
        QStringList records;
        int mode;
    };

    // m guards held, answer and calls, which the page's sending thread and the test thread both
    // touch.
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    int answer = 1;
    std::vector<Call> calls;

    // The call is recorded before the wait, so sent() shows a request even while it is held. The
    // answer is read under the lock once held is cleared.
    int send(int device, const std::vector<CreateRaidVol>& records, int mode) {
        std::unique_lock lock(m);
        QStringList lines;
        for (const CreateRaidVol& r : records) lines << describe(r);
        calls.push_back({device, lines, mode});
        cv.wait(lock, [this] { return !held; });
        return answer;
    }
    // From now on every send blocks until release is called.
    void hold() {
        std::lock_guard lock(m);
        held = true;
    }
    // The answer is stored and held cleared under the same lock, so a send that wakes returns the
    // new value. The notification comes after the lock is dropped.
    void release(int result) {
        {
            std::lock_guard lock(m);
            answer = result;
            held = false;
        }
        cv.notify_all();
    }
    // Returns a copy taken under the lock, so the caller reads it without holding m.
    std::vector<Call> sent() {
        std::lock_guard lock(m);
        return calls;
    }
};

// Waits until thread 1 has run everything posted to it so far (it runs its
// tasks in order), so a worker's result is written once this returns.
bool drainThread1() {
    // The promise is shared because the posted task is copied. The function returns false when the
    // post is refused or when ten seconds pass without the task running.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    if (!tk::ThreadRegistry::instance().post(1, [done] { done->set_value(); })) return false;
    return ran.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// Delayed tasks on a clock the test advances. The page keeps at most one
// tick waiting, each posted by the one before, so first in is first due.
struct Clock {
    // Each entry pairs the delay that was asked for with its task.
    std::deque<std::pair<int, std::function<void()>>> due;
    int nowMs = 0;
    int mostWaiting = 0;

    // The returned scheduler captures this Clock, so the Clock must outlive the page's use of it;
    // Window holds both.
    RaidPage::Scheduler scheduler() {
        return [this](int delayMs, std::function<void()> fn) {
            due.emplace_back(delayMs, std::move(fn));
            // mostWaiting records the longest queue seen. silentWorkerTimesOut expects 1,
            // confirming that ticks never overlap.
            mostWaiting = std::max(mostWaiting, static_cast<int>(due.size()));
        };
    }
    // The task is removed before it runs, so a tick that schedules the next one adds it to an
    // empty queue. nowMs grows by each delay, which equals elapsed time only because one tick
    // waits at a time.
    bool step() {
        if (due.empty()) return false;
        auto [delay, fn] = std::move(due.front());
        due.pop_front();
        nowMs += delay;
        fn();
        return true;
    }
};

void settle() {
    // Three rounds of event processing let events posted by other events be handled before the
    // test checks.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The main window with its real layout, the RAID page chosen.
struct Window {
    // All parts are null, so no monitor is given and the page changes only through the test's own
    // rebuilds.
    MainForm form{MainFormParts{nullptr, nullptr, nullptr}};
    // root is read from form, which is declared and built first.
    QWidget* root = form.layoutRoot();
    RaidPage* page = nullptr;
    Clock clock;
    // The worker is shared, so the sender lambda keeps it alive on thread 1 even while Window is
    // torn down.
    std::shared_ptr<Worker> worker = std::make_shared<Worker>();

    // The scheduler and sender are installed before the page can start an operation. opb2 then
    // shows the RAID page, and the snapshot is loaded through the form's rebuild hook.
    explicit Window(const SnapshotPtr& snapshot) {
        form.initialise();
        tk::buildDeferredPages(root);
        page = form.raidPage();
        page->setScheduler(clock.scheduler());
        page->setSender([w = worker](int device, std::vector<CreateRaidVol> records, int mode) {
            return w->send(device, records, mode);
        });
        ctl<QAbstractButton>("opb2")->click();
        form.deviceViews().rebuildRaidPage(snapshot);
    }
    // Releasing with the current answer frees any send still held. Draining thread 1 then lets
    // that send finish before the form is destroyed.
    ~Window() {
        worker->release(worker->answer);
        drainThread1();
        testing::closeAllWindows();
    }

    template <class T = QWidget>
    T* ctl(const char* name) const {
        return root->findChild<T*>(QString::fromLatin1(name));
    }
    QString text(const char* label) const { return ctl<QLabel>(label)->text(); }
    bool shown(const char* name) const { return ctl(name)->isVisibleTo(root); }
    // p2_btn1 is Apply, and p2_btn2 is Cancel.
    bool applyEnabled() const { return ctl("p2_btn1")->isEnabled(); }
    void click(const char* button) { ctl<QAbstractButton>(button)->click(); }

    // The combo's items as "name=code".
    QStringList levels() const {
        // Pairs each item's text with its data, for example "RAID 10=6".
        auto* combo = ctl<QComboBox>("p2_combo");
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i) + '=' + combo->itemData(i).toString();
        return out;
    }
    // setCurrentIndex does not emit activated, which Qt sends only on a user's choice. The page
    // reacts to activated, so the signal is emitted by hand. A level that is not offered returns
    // false.
    bool chooseLevel(const QString& name) {
        auto* combo = ctl<QComboBox>("p2_combo");
        const int i = combo->findText(name);
        if (i < 0) return false;
        combo->setCurrentIndex(i);
        emit combo->activated(i);
        return true;
    }

    // p2_list2 as "name|level|cap|mem".
    QStringList arrayRows() const {
        // Each row's widget must hold labels named name, level, cap and mem.
        auto* list = ctl<QListWidget>("p2_list2");
        QStringList out;
        for (int i = 0; i < list->count(); ++i) {
            QWidget* row = list->itemWidget(list->item(i));
            QStringList cells;
            for (const char* cell : {"name", "level", "cap", "mem"})
                cells << row->findChild<QLabel*>(cell)->text();
            out << cells.join('|');
        }
        return out;
    }
    QWidget* diskRow(int i) const {
        auto* list = ctl<QListWidget>("p2_list3");
        return list->itemWidget(list->item(i));
    }
    // p2_list3 as "<disk> <role>", e.g. "D5 Spare(P4)".
    QStringList diskRows() const {
        // The first line of lb1 is the disk number, and lb2 up to its first four spaces is the
        // role.
        QStringList out;
        for (int i = 0; i < ctl<QListWidget>("p2_list3")->count(); ++i)
            out << diskRow(i)->findChild<QLabel*>("lb1")->text().section('\n', 0, 0) + ' ' +
                       diskRow(i)->findChild<QLabel*>("lb2")->text().section("    ", 0, 0);
        return out;
    }
    QCheckBox* diskCheck(int port) const {
        // The newline after the number keeps "D1" from matching "D10". The function returns
        // nullptr when the port has no row.
        const QString number = diskNumber(port) + '\n';
        for (int i = 0; i < ctl<QListWidget>("p2_list3")->count(); ++i)
            if (diskRow(i)->findChild<QLabel*>("lb1")->text().startsWith(number))
                return diskRow(i)->findChild<QCheckBox*>();
        return nullptr;
    }
    // The disks whose rows are ticked.
    QStringList ticked() const {
        QStringList out;
        for (int i = 0; i < ctl<QListWidget>("p2_list3")->count(); ++i)
            if (diskRow(i)->findChild<QCheckBox*>()->isChecked())
                out << diskRow(i)->findChild<QLabel*>("lb1")->text().section('\n', 0, 0);
        return out;
    }
    // Matching on the name followed by "(" keeps one array's name from matching a longer name that
    // starts with it.
    QCheckBox* arrayCheck(const QString& name) const {
        auto* list = ctl<QListWidget>("p2_list1");
        for (int i = 0; i < list->count(); ++i) {
            auto* check = qobject_cast<QCheckBox*>(list->itemWidget(list->item(i)));
            if (check && check->text().startsWith(name + '(')) return check;
        }
        return nullptr;
    }
    QStringList arrayChecks() const {
        auto* list = ctl<QListWidget>("p2_list1");
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << qobject_cast<QCheckBox*>(list->itemWidget(list->item(i)))->text();
        return out;
    }

    // The navigation that an operation disables (an open box disables the
    // whole window besides).
    QStringList enabledNavigation() const {
        QStringList out;
        // isEnabledTo(&form) ignores the form's own state, so a modal box that disables the window
        // does not empty this list.
        for (const char* name : {"page_list", "opb1", "opb2", "opb3", "opb4"})
            if (ctl(name)->isEnabledTo(&form)) out << name;
        return out;
    }
    int bar() const { return ctl<QProgressBar>("p2_prog")->value(); }
    // Both the bar and its label must be visible.
    bool progressShown() const { return shown("p2_prog") && shown("p2lb_prog"); }

    // The contents of the open message boxes.
    static QStringList boxes() {
        QStringList out;
        // Each box's text is read from its "content" label.
        for (MsgBox* box : testing::openBoxes()) out << box->findChild<QLabel*>("content")->text();
        return out;
    }
    // Answers the one open box with its button `result`.
    static bool answer(int result) {
        const QList<MsgBox*> open = testing::openBoxes();
        // With no box or with several, the call fails rather than pick one. After finishing the
        // box, settle lets the page react to the answer.
        if (open.size() != 1) return false;
        open.first()->finish(result);
        settle();
        return true;
    }
    // Apply, then the confirmation's first button.
    bool applyConfirmed() {
        // Button 0 is the confirmation's go-ahead; createRequest shows that button 1 starts
        // nothing.
        click("p2_btn1");
        return answer(0);
    }
    // Runs the waiting ticks (at most `limit`), the bar's value after each.
    QList<int> runTicks(int limit = 1000) {
        QList<int> values;
        while (limit-- > 0 && clock.step()) values << bar();
        return values;
    }
};

// Lists every name that enabledNavigation checks, so matching it means nothing is disabled.
const QStringList kAllNavigation{"page_list", "opb1", "opb2", "opb3", "opb4"};

}  // namespace

class RaidPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MiscThread> misc_;

private slots:
    void initTestCase() {
        QVERIFY(testing::startUiWithBuiltInSkin());
        // The misc thread is started once for all tests and stopped in cleanupTestCase.
        misc_ = std::make_unique<MiscThread>();
        QVERIFY(misc_->startAndWait());
    }
    void cleanupTestCase() { misc_->stopAndWait(); }
    // Closing the windows after each test leaves no box for the next test's boxes() to find.
    void cleanup() { testing::closeAllWindows(); }

    void levelOffers_data() {
        QTest::addColumn<SnapshotPtr>("snapshot");
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<QStringList>("disks");
        Ctrl oneFree;
        // Array R sits on ports 0 and 1, with a single free disk on port 3.
        oneFree.array(0, "R").member(0, "A", 0).member(1, "B", 0).freeDisk(3, "F");
        members(oneFree, 0, {0, 1}, 64);
        Ctrl allInArray;
        allInArray.array(0, "R").member(0, "A", 0).member(1, "B", 0);
        members(allInArray, 0, {0, 1}, 64);
        // Segments left over from an array that is gone.
        Ctrl leftovers;
        // These are members of array 0 that has no array record; the page treats their disks as
        // unallocated.
        for (int p = 0; p < 4; ++p) leftovers.member(p, "L" + std::to_string(p), 0);

        // Three disks offer every level except RAID 10, which appears only with four. The combo's
        // data carries each level's code.
        QTest::newRow("three free disks")
            << snapshotOf({freeDisks({64, 64, 64})})
            << QStringList{"JBOD=2", "RAID 0=0", "RAID 1=1", "RAID 3=3", "RAID 5=5", "CLONE=4"}
            << QStringList{"D1 Unallocated", "D2 Unallocated", "D3 Unallocated"};
        // A single free disk offers JBOD alone. It is listed as D4 because it sits on port 3.
        QTest::newRow("one free disk beside an array")
            << snapshotOf({oneFree}) << QStringList{"JBOD=2"} << QStringList{"D4 Unallocated"};
        QTest::newRow("every disk in an array")
            << snapshotOf({allInArray}) << QStringList{} << QStringList{};
        // With four unallocated disks, RAID 10 is offered as well, with code 6.
        QTest::newRow("four disks with segments, no array")
            << snapshotOf({leftovers})
            << QStringList{"JBOD=2",   "RAID 0=0",  "RAID 1=1", "RAID 3=3",
                           "RAID 5=5", "RAID 10=6", "CLONE=4"}
            << QStringList{"D1 Unallocated", "D2 Unallocated", "D3 Unallocated", "D4 Unallocated"};
        QTest::newRow("no device") << snapshotOf({}) << QStringList{} << QStringList{};
    }
    void levelOffers() {
        QFETCH(SnapshotPtr, snapshot);
        QFETCH(QStringList, levels);
        QFETCH(QStringList, disks);
        Window w(snapshot);
        QCOMPARE(w.levels(), levels);
        // No level is chosen after a rebuild. The disk list stays disabled until one is chosen,
        // and Apply stays off.
        QCOMPARE(w.ctl<QComboBox>("p2_combo")->currentIndex(), -1);
        QCOMPARE(w.diskRows(), disks);
        QVERIFY(!w.applyEnabled());
        const bool device = snapshot->deviceCount > 0;
        if (device) QVERIFY(!w.ctl("p2_list3")->isEnabled());
        // p2box shows when there is a device and p2lb3 when there is none; the first device is
        // named "Device 1".
        QCOMPARE(w.shown("p2box"), device);
        QCOMPARE(w.shown("p2lb3"), !device);
        if (device) QCOMPARE(w.text("p2lb_dev"), "Device 1");
    }

    // Steps "+p" / "-p" tick and untick the disk on port p; after each the
    // preview row reads "cap|mem", or is absent ("").
    void previewFollowsTheTicks_data() {
        QTest::addColumn<SnapshotPtr>("snapshot");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("levelText");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("previews");
        // capacityText formats units as the page does, so the expected strings follow the page's
        // rounding.
        const auto cap = [](std::uint64_t units) { return capacityText(units); };
        // In these rows each disk's room is its size less one unit, so a 1000-unit disk gives 999.
        // RAID 1 on two such disks previews 999. A third tick drops the preview, since RAID 1
        // takes exactly two disks.
        QTest::newRow("RAID 1 wants exactly two")
            << snapshotOf({freeDisks({1000, 1000, 1000})}) << "RAID 1"
            << "RAID 1" << QStringList{"+0", "+1", "+2", "-0"}
            << QStringList{"", cap(999) + "|D1,D2", "", cap(999) + "|D2,D3"};
        // RAID 10 on rooms of 999 and 1199 uses the smallest on each disk and previews 2 × 999 =
        // 1998. Fewer than four ticks show nothing.
        QTest::newRow("RAID 10 takes the smallest disk twice")
            << snapshotOf({freeDisks({1000, 1000, 1200, 1200})}) << "RAID 10"
            << "RAID 10" << QStringList{"+2", "+0", "+3", "+1", "-2"}
            << QStringList{"", "", "", cap(2 * 999) + "|D1,D2,D3,D4", ""};
        // RAID 5 on rooms of 999, 1999 and 19 takes the smallest, 19, times two: 38.
        QTest::newRow("RAID 5 lowered by a small last disk")
            << snapshotOf({freeDisks({1000, 2000, 20})}) << "RAID 5"
            << "RAID 5" << QStringList{"+0", "+1", "+2"}
            << QStringList{"", "", cap(38) + "|D1,D2,D3"};
        // RAID 3 on three 999-unit rooms gives 999 × 2 = 1998, and the preview vanishes once only
        // two disks remain ticked.
        QTest::newRow("RAID 3") << snapshotOf({freeDisks({1000, 1000, 1000})}) << "RAID 3"
                                << "RAID 3" << QStringList{"+0", "+1", "+2", "-1"}
                                << QStringList{"", "", cap(1998) + "|D1,D2,D3", ""};
        // JBOD adds each disk's own room: 19 alone, then 19 + 999 = 1018, then 999 alone.
        QTest::newRow("JBOD sums each disk's room")
            << snapshotOf({freeDisks({1000, 20})}) << "JBOD"
            << "JBOD" << QStringList{"+1", "+0", "-1", "-0"}
            << QStringList{cap(19) + "|D2", cap(1018) + "|D1,D2", cap(999) + "|D1", ""};
        // RAID 0 on two disks gives 999 × 2 = 1998. With the 499 room added it gives 499 × 3 =
        // 1497, and D2 with D3 gives 499 × 2 = 998.
        QTest::newRow("RAID 0 follows every tick")
            << snapshotOf({freeDisks({1000, 1200, 500})}) << "RAID 0"
            << "RAID 0" << QStringList{"+0", "+1", "+2", "-0", "-1"}
            << QStringList{"", cap(1998) + "|D1,D2", cap(1497) + "|D1,D2,D3", cap(998) + "|D2,D3",
                           ""};
        // CLONE on rooms of 499 and 399 previews 399, the smaller of the two.
        QTest::newRow("CLONE") << snapshotOf({freeDisks({500, 400})}) << "CLONE"
                               << "CLONE" << QStringList{"+1", "+0"}
                               << QStringList{"", cap(399) + "|D1,D2"};
        // A disk with no room makes no array: no preview, nothing to apply.
        QTest::newRow("RAID 0 with an empty disk")
            << snapshotOf({freeDisks({1000, 1, 1000})}) << "RAID 0"
            << "RAID 0" << QStringList{"+0", "+1", "+2", "-1"}
            << QStringList{"", "", "", cap(1998) + "|D1,D3"};
    }
    void previewFollowsTheTicks() {
        QFETCH(SnapshotPtr, snapshot);
        QFETCH(QString, level);
        QFETCH(QString, levelText);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, previews);
        Window w(snapshot);
        QVERIFY(w.chooseLevel(level));
        QVERIFY(w.ctl("p2_list3")->isEnabled());
        for (int i = 0; i < steps.size(); ++i) {
            // The step's first character is the sign, and the rest is the port number.
            const int port = steps[i].mid(1).toInt();
            QCheckBox* check = w.diskCheck(port);
            QVERIFY(check);
            check->click();
            QCOMPARE(check->isChecked(), steps[i][0] == '+');
            // The preview row starts with "New volume created" and the level. Apply is enabled
            // exactly when that row shows.
            const QString expected = previews[i].isEmpty()
                                         ? QString()
                                         : "New volume created|" + levelText + '|' + previews[i];
            QCOMPARE(w.arrayRows().join(';'), expected);
            QCOMPARE(w.applyEnabled(), !expected.isEmpty());
        }
    }

    // The preview comes after the existing arrays and leaves them alone.
    void previewBesideExistingArrays() {
        Ctrl c;
        // Array R uses ports 0 and 1. The free disks on ports 2 and 4 show as D3 and D5, numbered
        // port plus one.
        c.array(0, "R").member(0, "A", 0).member(1, "B", 0).freeDisk(2, "F").freeDisk(4, "G");
        members(c, 0, {0, 1}, 64);
        c.c.Sata[2].DiskSize = 100;
        c.c.Sata[4].DiskSize = 100;
        Window w(snapshotOf({c}));
        const QString existing = "R|RAID 1|" + capacityText(64) + "|D1,D2";
        QCOMPARE(w.arrayRows(), QStringList{existing});
        // Two free disks offer only the levels that two disks can make.
        QCOMPARE(w.levels(), (QStringList{"JBOD=2", "RAID 0=0", "RAID 1=1", "CLONE=4"}));
        QVERIFY(w.chooseLevel("CLONE"));
        w.diskCheck(4)->click();
        w.diskCheck(2)->click();
        // The preview follows R: CLONE on two 99-unit rooms gives 99.
        QCOMPARE(w.arrayRows(), (QStringList{existing, "New volume created|CLONE|" +
                                                           capacityText(99) + "|D3,D5"}));
        w.diskCheck(4)->click();
        // Unticking one disk leaves only the existing array.
        QCOMPARE(w.arrayRows(), QStringList{existing});
    }

    // The ticks the user sees and the disks a request would use never part.
    void choosingALevelAndCancelResetTheChoice() {
        Window w(snapshotOf({freeDisks({1000, 1000, 1000})}));
        // No level yet: the disks cannot be ticked.
        w.diskCheck(0)->click();
        // The click is ignored while the list is disabled.
        QCOMPARE(w.ticked(), QStringList{});

        QVERIFY(w.chooseLevel("RAID 1"));
        w.diskCheck(0)->click();
        w.diskCheck(1)->click();
        QVERIFY(w.applyEnabled());
        // Choosing another level clears the ticks and the preview.
        QVERIFY(w.chooseLevel("JBOD"));
        QCOMPARE(w.ticked(), QStringList{});
        QCOMPARE(w.arrayRows(), QStringList{});
        QVERIFY(!w.applyEnabled());
        w.diskCheck(2)->click();
        QCOMPARE(w.arrayRows(),
                 QStringList{"New volume created|JBOD|" + capacityText(999) + "|D3"});

        w.click("p2_btn2");  // Cancel
        QCOMPARE(w.ticked(), QStringList{});
        QCOMPARE(w.arrayRows(), QStringList{});
        QVERIFY(!w.applyEnabled());
        // After Cancel the level stays JBOD, so ticking D1 gives a JBOD preview at once.
        w.diskCheck(0)->click();
        QCOMPARE(w.arrayRows(),
                 QStringList{"New volume created|JBOD|" + capacityText(999) + "|D1"});

        // To delete mode and back: the choice is gone, the level stays.
        w.click("p2_opt2");
        w.click("p2_opt1");
        // Back in create mode the prompt returns and the stack shows its level page, index 0.
        QCOMPARE(w.text("p2lb_op"), "Choose a RAID level");
        QCOMPARE(w.ctl<QStackedWidget>("p2_page_list")->currentIndex(), 0);
        QCOMPARE(w.ticked(), QStringList{});
        QCOMPARE(w.arrayRows(), QStringList{});
        QVERIFY(!w.applyEnabled());
        // The level survives the round trip through delete mode.
        w.diskCheck(1)->click();
        QCOMPARE(w.arrayRows(),
                 QStringList{"New volume created|JBOD|" + capacityText(999) + "|D2"});
    }

    void createRequest_data() {
        QTest::addColumn<SnapshotPtr>("snapshot");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QList<int>>("ticks");
        QTest::addColumn<QString>("record");
        // The disks are ticked in the order 3, 1, 0, 2, yet the members go in port order. RAID 10
        // is sent as level 1 with four members of 999 units and a capacity of 2 × 999 = 1998.
        QTest::newRow("RAID 10 goes as level 1")
            << snapshotOf({freeDisks({1000, 1000, 1200, 1200})}) << "RAID 10"
            << QList<int>{3, 1, 0, 2}
            << "L1 opt0 cap1998 n4 0:0:0:999 1:0:0:999 2:0:0:999 3:0:0:999";
        // No member is asked for more than the smallest one holds.
        QTest::newRow("RAID 5, smallest disk last")
            << snapshotOf({freeDisks({1000, 2000, 20})}) << "RAID 5" << QList<int>{2, 0, 1}
            << "L5 opt0 cap38 n3 0:0:0:19 1:0:0:19 2:0:0:19";
        // JBOD slots carry each disk's whole room, 19 and 1199, in port order although port 2 was
        // ticked first. The capacity, 1218, is their sum.
        QTest::newRow("JBOD takes each disk whole")
            << snapshotOf({freeDisks({1000, 20, 1200})}) << "JBOD" << QList<int>{2, 1}
            << "L2 opt0 cap1218 n2 1:0:0:19 2:0:0:1199";
        // CLONE is sent as level 4, with both members at 399 and a capacity of 399.
        QTest::newRow("CLONE") << snapshotOf({freeDisks({500, 400})}) << "CLONE" << QList<int>{0, 1}
                               << "L4 opt0 cap399 n2 0:0:0:399 1:0:0:399";
    }
    void createRequest() {
        QFETCH(SnapshotPtr, snapshot);
        QFETCH(QString, level);
        QFETCH(QList<int>, ticks);
        QFETCH(QString, record);
        Window w(snapshot);
        QVERIFY(w.chooseLevel(level));
        for (int port : ticks) w.diskCheck(port)->click();

        // The confirmation's second button starts nothing.
        w.click("p2_btn1");
        QCOMPARE(Window::boxes(),
                 QStringList{"If you create a new RAID, all volumes and data already present "
                             "will be deleted. Are you sure you want to continue?"});
        // Button 1 closes the confirmation without starting anything.
        QVERIFY(Window::answer(1));
        QVERIFY(drainThread1());
        // Nothing reached the worker, no operation runs, and navigation stays enabled.
        QVERIFY(w.worker->sent().empty());
        QVERIFY(!w.page->running());
        QCOMPARE(w.enabledNavigation(), kAllNavigation);

        QVERIFY(w.applyConfirmed());
        QVERIFY(drainThread1());
        const auto calls = w.worker->sent();
        QCOMPARE(calls.size(), 1u);
        QCOMPARE(calls[0].device, 0);
        // Mode 1 marks a create request, sent for device 0.
        QCOMPARE(calls[0].mode, 1);
        QCOMPARE(calls[0].records, QStringList{record});
    }

    // The request is planned when the operation starts: a rebuild while the
    // confirmation is open (a monitoring pass) drops the choice, and the
    // confirmation then sends nothing and starts nothing.
    void confirmAfterARebuildSendsNothing() {
        const SnapshotPtr disks = snapshotOf({freeDisks({1000, 1000})});
        Window w(disks);
        QVERIFY(w.chooseLevel("RAID 1"));
        w.diskCheck(0)->click();
        w.diskCheck(1)->click();
        w.click("p2_btn1");
        // Rebuilding with the same snapshot while the box is open drops the ticks, even though the
        // disks did not change.
        w.form.deviceViews().rebuildRaidPage(disks);
        QVERIFY(Window::answer(0));
        QVERIFY(drainThread1());
        QVERIFY(w.worker->sent().empty());
        QVERIFY(!w.page->running());
        // No tick was scheduled, and no further box opened.
        QVERIFY(w.clock.due.empty());
        QVERIFY(!w.progressShown());
        QCOMPARE(w.enabledNavigation(), kAllNavigation);
        QCOMPARE(Window::boxes(), QStringList{});
    }

    void deleteMode() {
        Window w(snapshotOf({twoArrays()}));
        const QString one = capacityText(500), three = capacityText(700);
        // Create mode: nothing free, the arrays in the table.
        QCOMPARE(w.levels(), QStringList{});
        // With every disk in an array, no level is offered and no disk is listed in create mode.
        QCOMPARE(w.diskRows(), QStringList{});
        QCOMPARE(w.arrayRows(),
                 (QStringList{"ONE|RAID 0|" + one + "|D1,D2", "THREE|RAID 1|" + three + "|D3,D4"}));

        // Delete mode changes the prompt, shows stack page 1, and gives one check per array
        // labelled with its capacity.
        w.click("p2_opt2");
        QCOMPARE(w.text("p2lb_op"), "Choose a RAID");
        QCOMPARE(w.ctl<QStackedWidget>("p2_page_list")->currentIndex(), 1);
        QCOMPARE(w.arrayChecks(), (QStringList{"ONE(" + one + ")", "THREE(" + three + ")"}));
        // Roles carry the array's P-number, its index plus one: ONE at index 1 is P2 and THREE at
        // index 3 is P4. The spare on port 4 is D5.
        QCOMPARE(w.diskRows(),
                 (QStringList{"D1 M1(P2)", "D2 M2(P2)", "D3 M1(P4)", "D4 M2(P4)", "D5 Spare(P4)"}));
        // The disks follow the arrays; they cannot be ticked by hand.
        for (int p = 0; p < 5; ++p) {
            QVERIFY(!w.diskCheck(p)->isEnabled());
            // Clicking a disabled check box leaves it unticked.
            w.diskCheck(p)->click();
        }
        QCOMPARE(w.ticked(), QStringList{});
        QVERIFY(!w.applyEnabled());

        // Ticking an array ticks its members and its spare. Ticks from two arrays add up, and
        // unticking one array leaves the other's ticks.
        w.arrayCheck("THREE")->click();
        QCOMPARE(w.ticked(), (QStringList{"D3", "D4", "D5"}));
        QVERIFY(w.applyEnabled());
        w.arrayCheck("ONE")->click();
        QCOMPARE(w.ticked(), (QStringList{"D1", "D2", "D3", "D4", "D5"}));
        w.arrayCheck("THREE")->click();
        QCOMPARE(w.ticked(), (QStringList{"D1", "D2"}));
        QVERIFY(w.applyEnabled());
        w.arrayCheck("ONE")->click();
        QCOMPARE(w.ticked(), QStringList{});
        QVERIFY(!w.applyEnabled());

        w.arrayCheck("THREE")->click();
        w.click("p2_btn2");  // Cancel
        // Cancel unticks the array check as well as its disks.
        QVERIFY(!w.arrayCheck("THREE")->isChecked());
        QCOMPARE(w.ticked(), QStringList{});
        QVERIFY(!w.applyEnabled());

        // Ticked 3 then 1: one call, the records in ascending array order.
        w.arrayCheck("THREE")->click();
        w.arrayCheck("ONE")->click();
        w.click("p2_btn1");
        QCOMPARE(Window::boxes(),
                 QStringList{"If you delete this RAID, all of the volumes and other data it "
                             "contains will be deleted. Are you sure you want to continue?"});
        QVERIFY(Window::answer(0));
        QVERIFY(drainThread1());
        const auto calls = w.worker->sent();
        QCOMPARE(calls.size(), 1u);
        QCOMPARE(calls[0].mode, 2);
        QCOMPARE(calls[0].device, 0);
        // ONE goes first as level 0 with option 17 (RaidBit 0x11), capacity 0 and two 500-unit
        // segments. THREE follows as level 1 with option 34 and three 700-unit segments, including
        // the spare on port 4.
        QCOMPARE(calls[0].records, (QStringList{"L0 opt17 cap0 n2 0:0:0:500 1:0:0:500",
                                                "L1 opt34 cap0 n3 2:0:0:700 3:0:0:700 4:0:0:700"}));
    }

    // A worker that never answers: the whole schedule, then the timeout.
    void silentWorkerTimesOut() {
        Window w(snapshotOf({freeDisks({1000, 1000})}));
        QVERIFY(w.chooseLevel("RAID 1"));
        w.diskCheck(0)->click();
        w.diskCheck(1)->click();
        // Holding the worker keeps the answer from ever arriving, so the page runs its whole
        // schedule.
        w.worker->hold();
        QVERIFY(w.applyConfirmed());
        QVERIFY(w.page->running());
        QVERIFY(w.progressShown());
        // All navigation is disabled while the operation runs.
        QCOMPARE(w.enabledNavigation(), QStringList{});

        // "<seconds since Apply>:<bar>" for every tick.
        QStringList seen{QStringLiteral("0:%1").arg(w.bar())};
        while (w.clock.step()) {
            seen << QStringLiteral("%1:%2").arg(w.clock.nowMs / 1000.0).arg(w.bar());
            if (w.page->running()) QCOMPARE(w.enabledNavigation(), QStringList{});
        }
        QStringList expected;
        int t = 0;
        // The bar starts at 4 and rises 4 per second to 40 at 9 s. It then rises 2 every 3 s, from
        // 42 at 10 s to 80 at 67 s, then 1 every 2 s, from 81 at 70 s to 94 at 96 s. Finally it
        // reaches 95 at 98 s and 98 at 99 s.
        for (int v = 4; v <= 40; v += 4, t += 1) expected << QStringLiteral("%1:%2").arg(t).arg(v);
        for (int v = 42; v <= 80; v += 2, t += 3) expected << QStringLiteral("%1:%2").arg(t).arg(v);
        for (int v = 81; v <= 94; v += 1, t += 2) expected << QStringLiteral("%1:%2").arg(t).arg(v);
        expected << QStringLiteral("%1:95").arg(t) << QStringLiteral("%1:98").arg(t + 1);
        QCOMPARE(seen, expected);
        // The schedule takes 99 s in all, with never more than one tick waiting.
        QCOMPARE(w.clock.nowMs, 99000);
        QCOMPARE(w.clock.mostWaiting, 1);

        QVERIFY(!w.page->running());
        QVERIFY(!w.progressShown());
        QCOMPARE(w.enabledNavigation(), kAllNavigation);
        // When the schedule ends, the operation stops, navigation returns and the timeout box
        // opens.
        QCOMPARE(Window::boxes(),
                 QStringList{"The device has taken too long to respond. Please restart your "
                             "computer and device and try again."});
        QVERIFY(Window::answer(0));

        // The request still holds thread 1: Apply explains and starts nothing.
        QVERIFY(w.applyEnabled());
        w.click("p2_btn1");
        QCOMPARE(Window::boxes().size(), 1);
        // Apply stays enabled, but pressing it only shows this box.
        QVERIFY(Window::boxes().first().startsWith(
            "The previous RAID operation has not finished yet."));
        QVERIFY(Window::answer(0));
        QVERIFY(!w.page->running());
        QVERIFY(w.clock.due.empty());
        QCOMPARE(w.enabledNavigation(), kAllNavigation);

        // Its late answer shows nowhere.
        w.worker->release(1);
        QVERIFY(drainThread1());
        settle();
        QCOMPARE(Window::boxes(), QStringList{});
        QVERIFY(w.clock.due.empty());
        QVERIFY(!w.progressShown());
        // The choice and its preview remain in place, and Apply is still enabled.
        QCOMPARE(w.arrayRows(),
                 QStringList{"New volume created|RAID 1|" + capacityText(999) + "|D1,D2"});
        QVERIFY(w.applyEnabled());

        // Nor in the next operation, which starts from nothing.
        w.worker->hold();
        QVERIFY(w.applyConfirmed());
        // QTRY waits because the second request reaches the worker asynchronously through thread
        // 1.
        QTRY_COMPARE(w.worker->sent().size(), 2u);  // the request reached thread 1
        QVERIFY(w.page->running());
        // The bar restarts from the beginning of the schedule, 8 then 12, not from where the
        // abandoned operation left it.
        QCOMPARE(w.runTicks(2), (QList<int>{8, 12}));
    }

    void outcome_data() {
        QTest::addColumn<bool>("deleting");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("ticksBefore");  // ticks after the first, before the answer
        QTest::addColumn<int>("barBefore");
        QTest::addColumn<QList<int>>("after");  // the bar once the answer is in
        QTest::addColumn<QString>("message");
        const QString created = "RAID successfully created.";
        const QString createFailed = "Failed to create RAID. Please try again later.";
        // After the answer the bar climbs by 30 a second up to 90, then shows 95 and 98: starting
        // from 4, that is 34, 64, 90, 95, 98.
        QTest::newRow("create, success at once")
            << false << 1 << 0 << 4 << QList<int>{34, 64, 90, 95, 98} << created;
        QTest::newRow("create, failure at once")
            << false << 0 << 0 << 4 << QList<int>{34, 64, 90, 95, 98} << createFailed;
        // Eleven ticks from 4 give 8 to 40 in nine ticks, then 42 and 44. The answer then takes
        // the bar to 74, 90, 95 and 98.
        QTest::newRow("delete, success at 44")
            << true << 1 << 11 << 44 << QList<int>{74, 90, 95, 98} << "RAID deleted";
        // Thirty ticks reach 81: nine to 40, twenty more to 80, and one to 81. After the answer
        // the bar goes straight to 90.
        QTest::newRow("delete, failure at 81") << true << 0 << 30 << 81 << QList<int>{90, 95, 98}
                                               << "Failed to delete RAID. Please try again later.";
        // Known at the last moment: a success, not a timeout.
        QTest::newRow("create, success at 94")
            << false << 1 << 43 << 94 << QList<int>{95, 98} << created;
    }
    void outcome() {
        QFETCH(bool, deleting);
        QFETCH(int, answer);
        QFETCH(int, ticksBefore);
        QFETCH(int, barBefore);
        QFETCH(QList<int>, after);
        QFETCH(QString, message);
        // "ONE" on ports 0 and 1, free disks on 2 and 3.
        Ctrl c = twoArrays();
        // ONE stays on ports 0 and 1. THREE's disks are unplugged, its record is removed, and two
        // free disks of 1000 units each are placed on ports 2 and 3.
        c.unplug(2).unplug(3).unplug(4).noArray(3).freeDisk(2, "F").freeDisk(3, "G");
        c.c.Sata[2].DiskSize = c.c.Sata[3].DiskSize = 1000;
        Window w(snapshotOf({c}));
        if (deleting) {
            w.click("p2_opt2");
            w.arrayCheck("ONE")->click();
        } else {
            QVERIFY(w.chooseLevel("RAID 0"));
            w.diskCheck(2)->click();
            w.diskCheck(3)->click();
        }
        // These are kept to check that a failure leaves the page as it was.
        const QStringList rowsBefore = w.arrayRows();
        const QStringList tickedBefore = w.ticked();
        w.worker->hold();
        QVERIFY(w.applyConfirmed());
        // runTicks must run exactly ticksBefore ticks, none of them cut short by the schedule
        // ending.
        QCOMPARE(w.runTicks(ticksBefore).size(), ticksBefore);
        QCOMPARE(w.bar(), barBefore);
        // The answer is released only now, and drainThread1 waits until the page has the result.
        w.worker->release(answer);
        QVERIFY(drainThread1());
        QCOMPARE(w.worker->sent().size(), 1u);
        QCOMPARE(w.worker->sent()[0].mode, deleting ? 2 : 1);
        // Once the answer shows, the steps come a second apart.
        QList<int> seen = w.runTicks(1);
        // The first tick after the answer marks when it shows. Each later step must come 1000 ms
        // after the one before.
        const int answerShownAt = w.clock.nowMs;
        seen += w.runTicks();
        QCOMPARE(seen, after);
        // For example, five values after the answer take 4000 ms.
        QCOMPARE(w.clock.nowMs - answerShownAt, 1000 * static_cast<int>(after.size() - 1));

        QVERIFY(!w.page->running());
        QVERIFY(!w.progressShown());
        QCOMPARE(w.enabledNavigation(), kAllNavigation);
        const QStringList shown = Window::boxes();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(message), qPrintable(shown.first()));
        QVERIFY(Window::answer(0));
        if (answer == 1) {
            // Cleared until monitoring brings the new layout.
            QCOMPARE(w.arrayRows(), QStringList{});
            QCOMPARE(w.diskRows(), QStringList{});
            QCOMPARE(w.arrayChecks(), QStringList{});
            QCOMPARE(w.levels(), QStringList{});
            QVERIFY(!w.applyEnabled());
        } else {
            QCOMPARE(w.arrayRows(), rowsBefore);
            QCOMPARE(w.ticked(), tickedBefore);
            // The same choice can be tried again as it stands.
            w.worker->release(1);
            // release(1) leaves the worker unheld, so the retry's send answers at once. Its
            // records must equal those of the first call.
            QVERIFY(w.applyConfirmed());
            QVERIFY(drainThread1());
            const auto calls = w.worker->sent();
            QCOMPARE(calls.size(), 2u);
            QCOMPARE(calls[1].records, calls[0].records);
        }
    }
};

QTEST_MAIN(RaidPageTest)
#include "raid_page_test.moc"
