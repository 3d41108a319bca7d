// The Overview page from hand-made snapshots: the tree each gives, the
// detail pages, selection kept across rebuilds, records that a device got
// wrong, and the page selector's rebuilds of the RAID page.
#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "core/display_format.h"
#include "core/monitor.h"
#include "core/records.h"
#include "screens/main_form.h"
#include "screens/overview_page.h"
#include "support.h"
#include "toolkit/layout.h"

using namespace mervix;
using mervix::testing::Ctrl;
using mervix::testing::setText;

namespace {

// Takes the controller by value and returns the changed copy, so calls can nest in one expression.
// The "spare of the other array" row uses this to give arrays 0 and 2 their own member ports. Each
// listed port becomes a member slot of array r with `units` per segment, 64 unless another value
// is given.
Ctrl withMembers(Ctrl c, int r, std::initializer_list<int> ports, std::uint32_t units = 64) {
    testing::setMemberSlots(c, r, ports, units);
    return c;
}

// Wraps the controllers in a shared Snapshot whose deviceCount is their number. An empty list
// therefore yields a snapshot with no device, which treeOfSnapshot checks the no-device label and
// the detail page against.
SnapshotPtr snapshotOf(std::initializer_list<Ctrl> ctrls) {
    auto s = std::make_shared<Snapshot>();
    s->table = testing::tableOf(ctrls);
    s->deviceCount = static_cast<int>(ctrls.size());
    return s;
}

// The tree as lines "<indent>label [data]".
QStringList treeLines(QTreeWidget* tree) {
    QStringList lines;
    // The lambda calls itself, so it is held in a std::function declared before it is assigned and
    // captured by reference. Each level of depth adds two spaces, so a member under an array under
    // a device reads "    M1:DISK A [0:0]".
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        lines << QString(depth * 2, ' ') + item->text(0) + " [" +
                     item->data(0, OverviewPage::kDataRole).toString() + "]";
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    // Top-level items are walked in order, and each subtree is finished before the next one
    // starts. The lines therefore come out in preorder, which is the order the expected lists are
    // written in.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return lines;
}

// A RAID 1 "R1" on ports 0 and 1, a spare of it on port 2, a free disk on 3.
Ctrl raid1WithSpare() {
    // setMemberSlots then puts array 0's member segments on ports 0 and 1 at 64 units each. In 32
    // MiB units that is 2048 MiB, the "2.00GB" that detailPages expects.
    return withMembers(Ctrl()
                           .array(0, "R1")
                           .member(0, "A", 0)
                           .member(1, "B", 0)
                           .spare(2, "C", "AS0")
                           .freeDisk(3, "D"),
                       0, {0, 1});
}

// Fields are built in declaration order: first the owner widget, then the layout loaded into it,
// then the page over that layout. Reordering them would hand the page an unset root. On
// destruction the page goes before the owner that deletes the loaded widgets.
struct Page {
    std::unique_ptr<QWidget> owner = std::make_unique<QWidget>();
    QWidget* root = tk::loadLayout("mervix", "main.xml", owner.get(), MainForm::deferredStacks());
    OverviewPage page{root, owner.get(), nullptr};
    // initialise runs once here, before any test calls rebuildTree or selects a node.
    Page() { page.initialise(); }
    QString text(const char* name) const {
        auto* l = root->findChild<QLabel*>(name);
        return l ? l->text() : "<none>";
    }
    // The tests read index 0 when there is no device, 1 for an array, 2 for a disk and 3 for a
    // device's own page.
    int detail() const {
        return root->findChild<QStackedWidget*>("page1_page_list")->currentIndex();
    }
    QStringList rows(const char* list, const char* label) const {
        QStringList out;
        auto* w = root->findChild<QListWidget*>(list);
        for (int i = 0; w && i < w->count(); ++i) {
            auto* l = w->itemWidget(w->item(i))->findChild<QLabel*>(label);
            out << (l ? l->text() : "<none>");
        }
        return out;
    }
    // The wildcard "*" with MatchRecursive lists every item at every depth. The first item whose
    // data role equals `data` is returned, and nullptr when none matches. Several items can share
    // a value, as the array "0:0" and its member on port 0 do.
    QTreeWidgetItem* node(const QString& data) const {
        for (QTreeWidgetItem* i :
             page.tree()->findItems("*", Qt::MatchWildcard | Qt::MatchRecursive))
            if (i->data(0, OverviewPage::kDataRole).toString() == data) return i;
        return nullptr;
    }
};

}  // namespace

class OverviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(testing::startUiWithBuiltInSkin()); }
    // Closing every window after each test function leaves no message box behind, so openBoxes
    // counts only the boxes the current test opened.
    void cleanup() { testing::closeAllWindows(); }

    void treeOfSnapshot_data() {
        QTest::addColumn<SnapshotPtr>("snapshot");
        QTest::addColumn<QStringList>("tree");
        // No controller gives an empty tree.
        QTest::newRow("no device") << snapshotOf({}) << QStringList{};
        // Free disks at device level are counted in order, so the one on port 2 reads "P2" while
        // its data keeps the real port as "0:2".
        QTest::newRow("no arrays")
            << snapshotOf({Ctrl().freeDisk(0, "A").freeDisk(2, "C")})
            << QStringList{"Device 1 [0]", "  P1:DISK A [0:0]", "  P2:DISK C [0:2]"};
        // An array's data is "device:index". Its members and spare are numbered within it and
        // carry "device:port". The free disk on port 3 is listed beside the array as "S1", not as
        // a "P" entry.
        QTest::newRow("RAID 1, spare, free disk")
            << snapshotOf({raid1WithSpare()})
            << QStringList{"Device 1 [0]",        "  P1:R1 [0:0]",       "    M1:DISK A [0:0]",
                           "    M2:DISK B [0:1]", "    S1:DISK C [0:2]", "  S1:DISK D [0:3]"};
        // Array index 1 reads "P2" with data "0:1". Its members are numbered M1 to M4 in port
        // order, even though port 2 is skipped.
        QTest::newRow("four members")
            << snapshotOf({withMembers(Ctrl()
                                           .array(1, "R10")
                                           .member(0, "A", 1)
                                           .member(1, "B", 1)
                                           .member(3, "D", 1)
                                           .member(4, "E", 1),
                                       1, {0, 1, 3, 4})})
            << QStringList{"Device 1 [0]",        "  P2:R10 [0:1]",      "    M1:DISK A [0:0]",
                           "    M2:DISK B [0:1]", "    M3:DISK D [0:3]", "    M4:DISK E [0:4]"};
        // The second controller becomes "Device 2" with data "1", and its disk's data starts with
        // that index.
        QTest::newRow("two devices")
            << snapshotOf({Ctrl().freeDisk(1, "A"), Ctrl(11, 7002).freeDisk(0, "B")})
            << QStringList{"Device 1 [0]", "  P1:DISK A [0:1]", "Device 2 [1]",
                           "  P1:DISK B [1:0]"};
        // The spare tagged for array 2 hangs under Y, not under X, which comes first. Member
        // numbering restarts at M1 inside each array.
        QTest::newRow("spare of the other array")
            << snapshotOf({withMembers(
                   withMembers(
                       Ctrl().array(0, "X").array(2, "Y").member(0, "A", 0).member(1, "B", 2).spare(
                           4, "S", "AS2"),
                       0, {0}),
                   2, {1})})
            << QStringList{"Device 1 [0]", "  P1:X [0:0]",        "    M1:DISK A [0:0]",
                           "  P3:Y [0:2]", "    M1:DISK B [0:1]", "    S1:DISK S [0:4]"};
    }
    void treeOfSnapshot() {
        QFETCH(SnapshotPtr, snapshot);
        QFETCH(QStringList, tree);
        Page p;
        p.page.rebuildTree(snapshot);
        QCOMPARE(treeLines(p.page.tree()), tree);
        // After any rebuild, the no-device label shows only when the snapshot has no device. The
        // detail stack then shows page 0; otherwise it shows the device page at index 3.
        const bool none = snapshot->deviceCount == 0;
        QCOMPARE(p.root->findChild<QLabel*>("p1lb3")->isVisibleTo(p.root), none);
        QCOMPARE(p.detail(), none ? 0 : 3);
    }

    void detailPages() {
        Ctrl c = raid1WithSpare();
        // Disk sizes are in 32 MiB units. 96 units is 3072 MiB, shown as "3.00GB" for the spare;
        // 33 units is 1056 MiB, shown as "1.03GB" for the free disk's available capacity.
        c.c.Sata[2].DiskSize = 96;
        c.c.Sata[3].DiskSize = 33;
        Page p;
        p.page.rebuildTree(snapshotOf({c}));
        // Device 0's lists: the array and the free disk; every disk's role.
        QCOMPARE(p.rows("p1_list", "lb1"), QStringList({"R1", "DISK D"}));
        // The array's capacity, 2.00GB, equals one member's 64-unit segment.
        QCOMPARE(p.rows("p1_list", "lb2"), QStringList({"2.00GB", "1.03GB"}));
        QCOMPARE(p.rows("p1_list2", "label2"),
                 QStringList({"M1(P1)      2.00GB", "M2(P1)      2.00GB", "Spare(P1)    3.00GB",
                              "Available capacity     1.03GB"}));
        // Each disk's label1 puts the disk number and its size on two lines.
        QCOMPARE(p.rows("p1_list2", "label1").first(), "D1\n2.00GB");

        // Selecting device 0, array 0 switches the detail stack to the array page with its level,
        // status, capacity and members.
        p.page.raidSelected(0, 0);
        QCOMPARE(p.detail(), 1);
        QCOMPARE(p.text("p1lb_level"), "RAID 1");
        QCOMPARE(p.text("p1lb_stat"), "Normal");
        QCOMPARE(p.text("p1lb_cap"), "2.00GB");
        QCOMPARE(p.text("p1lb_mem"), "M1,M2");
        // These role strings differ from p1_list2's only in the spacing of the spare's row, and
        // the comparison pins that spacing exactly.
        QCOMPARE(
            p.rows("page1_disk_list", "label2"),
            QStringList({"M1(P1)      2.00GB", "M2(P1)      2.00GB", "Spare(P1)      3.00GB"}));

        p.page.diskSelected(0, 3, true);  // a free disk: no read, no temperature
        QCOMPARE(p.detail(), 2);
        QCOMPARE(p.text("p1lb_sn"), "D");
        QCOMPARE(p.text("p1lb_temp"), "");
        QCOMPARE(p.text("p1lb_d2"), "Available capacity      1.03GB");
        // The free disk's S.M.A.R.T data was never read, so the S.M.A.R.T button opens exactly one
        // box that reports the failure.
        QVERIFY(!p.page.smartRead());
        p.page.smartClicked();
        QCOMPARE(testing::openBoxes().size(), 1);
        QCOMPARE(testing::openBoxes()[0]->findChild<QLabel*>("content")->text(),
                 "Failed to obtain HDD S.M.A.R.T information.");
    }

    void stateTextAndColour_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<quint32>("progress");
        QTest::addColumn<quint32>("capacity");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // A RebuildProgress of 32 out of a Capacity of 64 is shown as "(50%)".
        QTest::newRow("rebuilding half") << 2 << 32u << 64u << "Rebuilding…(50%)"
                                         << "51color";
        // Degraded (1) and broken (0) both turn the label red.
        QTest::newRow("degraded") << 1 << 0u << 64u << "Degraded"
                                  << "red";
        QTest::newRow("broken") << 0 << 0u << 64u << "Broken"
                                << "red";
        // A zero capacity still yields "(0%)", whatever the progress is.
        QTest::newRow("rebuilding, capacity 0") << 2 << 5u << 0u << "Rebuilding…(0%)"
                                                << "51color";
        // A status outside 0 to 2 leaves the text empty and keeps the default colour.
        QTest::newRow("unknown code") << 9 << 0u << 64u << ""
                                      << "51color";
    }
    void stateTextAndColour() {
        QFETCH(int, status);
        QFETCH(quint32, progress);
        QFETCH(quint32, capacity);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        Ctrl c = raid1WithSpare();
        // The array's fields are overwritten on the copy before it goes into the snapshot, so each
        // row changes only the status, progress and capacity.
        c.c.Raid[0].RaidStatus = static_cast<std::uint8_t>(status);
        c.c.Raid[0].RebuildProgress = progress;
        c.c.Raid[0].Capacity = capacity;
        Page p;
        p.page.rebuildTree(snapshotOf({c}));
        p.page.raidSelected(0, 0);
        QCOMPARE(p.text("p1lb_stat"), text);
        // The colour is read from the label's "color" dynamic property.
        QCOMPARE(p.root->findChild<QLabel*>("p1lb_stat")->property("color").toString(), colour);
    }

    void selectionFollowsTheSerial() {
        Page p;
        p.page.rebuildTree(snapshotOf({raid1WithSpare()}));
        // Node "0:1" is the member on port 1, disk B. Selecting it fills the disk page with B's
        // serial.
        p.page.tree()->setCurrentItem(p.node("0:1"));  // disk B
        QCOMPARE(p.text("p1lb_sn"), "B");
        // B moves to port 4 (its array rebuilt elsewhere): the selection goes
        // with it.
        Ctrl moved = raid1WithSpare().unplug(1).member(4, "B", 0);
        // B now sits on port 4 as array 0's second member. The rebuild must find it by its serial
        // "B", because its old data "0:1" no longer exists.
        moved = withMembers(moved, 0, {0, 4});
        p.page.rebuildTree(snapshotOf({moved}));
        QVERIFY(p.page.tree()->currentItem());
        QCOMPARE(p.page.tree()->currentItem()->data(0, OverviewPage::kDataRole).toString(), "0:4");
        QCOMPARE(p.detail(), 2);
        QCOMPARE(p.text("p1lb_sn"), "B");
        // An array by its serial, a device by its index.
        p.page.tree()->setCurrentItem(p.node("0:0")->parent() == nullptr ? p.node("0:0")
                                                                         : p.node("0"));
        p.page.raidSelected(0, 0);
        p.page.rebuildTree(snapshotOf({moved}));
        QCOMPARE(p.detail(), 1);
        QCOMPARE(p.page.tree()->currentItem()->text(0), "P1:R1");
        // Gone: device 0's page stays.
        p.page.rebuildTree(snapshotOf({Ctrl().freeDisk(0, "Z")}));
        QVERIFY(!p.page.tree()->currentItem() ||
                p.page.tree()->currentItem()->data(0, OverviewPage::kDataRole) != "0:0");
        QCOMPARE(p.detail(), 3);
    }

    void clickOnSelectedNodeTogglesIt() {
        Page p;
        // The window is sized and shown so the item rectangle is real and the mouse clicks land on
        // the array row.
        p.owner->resize(1000, 550);
        p.owner->show();
        p.page.rebuildTree(snapshotOf({raid1WithSpare()}));
        QTreeWidget* tree = p.page.tree();
        QTreeWidgetItem* raid = p.node("0:0")->parent() ? p.node("0:0")->parent() : nullptr;
        // The array is the first child of the first device.
        raid = tree->topLevelItem(0)->child(0);
        const QPoint at = tree->visualItemRect(raid).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(tree->currentItem(), raid);
        QVERIFY(raid->isExpanded());  // the first click only selects
        // A click on the item that is already current collapses it, and the next click expands it
        // again.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(!raid->isExpanded());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(raid->isExpanded());
    }

    void recordsAGoodDeviceWouldNotSend() {
        Ctrl c = raid1WithSpare();
        // Both name buffers are filled with no terminator. The labels must stop at a bound: 41
        // characters are expected for each name.
        std::memset(c.c.Raid[0].ModelName, 'N', sizeof c.c.Raid[0].ModelName);  // no NUL
        std::memset(c.c.Sata[0].ModelName, 'M', sizeof c.c.Sata[0].ModelName);
        // The member now points at port 7, and no node "[0:7]" may appear in the tree.
        c.c.Raid[0].Member[1].SataPort = 7;  // a port the controller lacks
        c.c.Sata[3].PortState = 2;
        // The free disk on port 3 now claims array index 9, which no array has. The rebuild must
        // still list array 0 and its member as checked below.
        c.c.Sata[3].Page0RaidIndex = 9;  // an array index out of range
        Page p;
        p.page.rebuildTree(snapshotOf({c}));
        const QStringList tree = treeLines(p.page.tree());
        QCOMPARE(tree.value(1), "  P1:" + QString(41, 'N') + " [0:0]");
        QCOMPARE(tree.value(2), "    M1:" + QString(41, 'M') + " [0:0]");
        // The tree scrolls sideways to the end of the longest name.
        QTreeWidget* t = p.page.tree();
        // The header's minimum section width must exceed two indentation steps plus the width of
        // the longest member label at that depth. That is what lets the tree scroll sideways to
        // the end of the label.
        QVERIFY(t->header()->minimumSectionSize() >
                2 * t->indentation() +
                    t->fontMetrics().horizontalAdvance("M1:" + QString(41, 'M')));
        QVERIFY(!tree.join('\n').contains("[0:7]"));
        p.page.raidSelected(0, 0);
        // The member on port 7 is still listed on the array's disk page. It is numbered D8, port
        // plus one, just as port 0 gives D1.
        QCOMPARE(p.rows("page1_disk_list", "label1").value(1), "D8\n2.00GB");
        // The device page is shown again before the free disk is picked.
        p.page.showDeviceDetail(0);
        p.page.diskSelected(0, 3, false);  // no library: the read fails quietly
        QVERIFY(!p.page.smartRead());
    }

    void raidPageIsRebuiltOnlyForAnotherDevice() {
        // Each read copies the two-device table into the buffer and reports 2 devices; `reads`
        // counts the calls.
        int reads = 0;
        auto twoDevices = snapshotOf({raid1WithSpare(), Ctrl(11, 7002).freeDisk(0, "Q")});
        auto monitor = std::make_shared<Monitor>(
            [&](CtrlInfo* t) {
                ++reads;
                std::memcpy(t, twoDevices->table.data(), sizeof(ControllerTable));
                return 2;
            },
            nullptr, EventTexts{});
        MainForm form(MainFormParts{nullptr, monitor, nullptr});
        form.initialise();
        int raidBuilds = 0;
        // The rebuild hook is replaced with a counter, so the test measures only how often the
        // RAID page is rebuilt.
        form.deviceViews().rebuildRaidPage = [&](const SnapshotPtr&) { ++raidBuilds; };
        // The first refresh sees the device count change. QTRY_COMPARE then waits until the
        // snapshot reaches the form.
        QCOMPARE(monitor->refresh(), Monitor::Pass::DeviceCount);
        QTRY_COMPARE(form.snapshot()->deviceCount, 2);
        QCOMPARE(raidBuilds, 1);  // the device-count task
        auto* raidTab = form.findChild<QAbstractButton*>("opb2");
        auto* overviewTab = form.findChild<QAbstractButton*>("opb1");
        raidTab->click();  // device 0 as when it was built: nothing to do
        QCOMPARE(raidBuilds, 1);
        overviewTab->click();
        // Selecting the second top-level item makes device 1 current, so the next visit to the
        // RAID tab must rebuild. The later overview and RAID clicks keep the count at two, because
        // the device stays the same.
        form.overviewPage()->tree()->setCurrentItem(form.overviewPage()->tree()->topLevelItem(1));
        QCOMPARE(form.currentDevice(), 1);
        raidTab->click();
        overviewTab->click();
        raidTab->click();
        QCOMPARE(raidBuilds, 2);
    }
};

QTEST_MAIN(OverviewTest)
#include "overview_test.moc"
