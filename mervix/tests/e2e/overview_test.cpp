// The Overview against the emulator daemon, over the production library:
// the tree names what the enclosure's status reports, a selected disk shows
// the temperature its S.M.A.R.T. table holds, and a pulled spare is gone
// from the next pass's tree while everything else stays. Needs root and
// /dev/fuse, as the daemon does.
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <mutex>

#include "daemon.h"
#include "screens/main_form.h"
#include "screens/overview_page.h"
#include "support.h"

using namespace mervix;
using namespace mervix::e2e;

namespace {

constexpr int kSpareKind = 3;  // page kind of a hot spare

// One tree node: its depth, label, data string and kind, in one line so that
// a mismatch names the node.
QString nodeLine(int depth, const QString& label, const QString& data, int kind) {
    // Depth is indented two spaces per level, so nodeLine(2, "M1:X", "0:1", k) gives "    M1:X
    // [0:1] kind k"; one string per node makes a list comparison print the whole mismatching node.
    return QStringLiteral("%1%2 [%3] kind %4")
        .arg(QString(depth * 2, QLatin1Char(' ')), label, data)
        .arg(kind);
}

// Walks depth first, parent before children, so the lines come in display order; when items is
// given, each node is appended in that same order, so an index into the lines is also an index
// into items.
void collect(QTreeWidgetItem* item, int depth, QStringList& out, QList<QTreeWidgetItem*>* items) {
    out << nodeLine(depth, item->text(0), item->data(0, OverviewPage::kDataRole).toString(),
                    item->data(0, OverviewPage::kKindRole).toInt());
    if (items) items->append(item);
    for (int i = 0; i < item->childCount(); ++i) collect(item->child(i), depth + 1, out, items);
}

// The tree in display order.
QStringList treeLines(QTreeWidget* tree, QList<QTreeWidgetItem*>* items = nullptr) {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        collect(tree->topLevelItem(i), 0, out, items);
    return out;
}

// A missing label yields "<missing>" instead of a null dereference, so the comparison fails and
// names the problem.
QString labelText(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Where the sample's disks sit, read from the status: the one array, its two
// members by slot, its spare and the free disk.
struct Layout {
    // Every field stays -1 when nothing matches; array becomes 99 when the status holds more than
    // one array.
    int array = -1;
    int member[2] = {-1, -1};
    int spare = -1;
    int free = -1;
};

// Finds the first array object, records its first two members in state 1 by slot, then sorts the
// other occupied ports by the kind of their first page: a spare of this array (matched by serial)
// or a free disk (kind 0).
Layout layoutOf(const QJsonObject& status) {
    Layout l;
    const QJsonArray arrays = status[QStringLiteral("arrays")].toArray();
    for (int r = 0; r < arrays.size(); ++r)
        if (arrays.at(r).isObject()) l.array = l.array < 0 ? r : 99;  // 99: more than one
    if (l.array < 0 || l.array >= arrays.size()) return l;
    const QJsonObject a = arrays.at(l.array).toObject();
    const QJsonArray members = a[QStringLiteral("members")].toArray();
    // Only the first two member slots are read; a member in any state other than 1 keeps -1, which
    // the test's check rejects.
    for (int m = 0; m < members.size() && m < 2; ++m)
        if (members.at(m)[QStringLiteral("state")].toInt() == 1)
            l.member[m] = members.at(m)[QStringLiteral("port")].toInt();
    const QJsonArray ports = status[QStringLiteral("ports")].toArray();
    for (int p = 0; p < ports.size(); ++p) {
        // Member ports are skipped so a member's page kind cannot make it count as the spare or
        // the free disk.
        if (!ports.at(p).isObject() || p == l.member[0] || p == l.member[1]) continue;
        const QJsonObject page0 = ports.at(p)[QStringLiteral("pages")].toArray().at(0).toObject();
        // When several ports qualify, the last one wins.
        if (page0[QStringLiteral("kind")].toInt() == kSpareKind &&
            page0[QStringLiteral("array_serial")] == a[QStringLiteral("serial")])
            l.spare = p;
        else if (page0[QStringLiteral("kind")].toInt() == 0)
            l.free = p;
    }
    return l;
}

QString model(const QJsonObject& status, int port) {
    return controllerText(portOf(status, port)[QStringLiteral("model")], 40);
}

}  // namespace

class OverviewEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test slot: closes what the slot left open and drops the drive list, so a
    // later slot cannot reach this daemon's drives.
    void cleanup() {
        testing::closeAllWindows();
        ::unsetenv("VOLKIT_DRIVES");
    }

    void treeDetailAndPulledSpare() {
        REQUIRE_FUSE();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Daemon daemon(dir.path());
        QVERIFY2(daemon.start(), qPrintable(daemon.why()));

        const QJsonObject status = daemon.status();
        const Layout at = layoutOf(status);
        // The bound of 5 also rejects the 99 that marks more than one array.
        QVERIFY2(at.array >= 0 && at.array < 5 && at.member[0] >= 0 && at.member[1] >= 0 &&
                     at.spare >= 0 && at.free >= 0,
                 "the sample is not a RAID 1 with a spare and a free disk");

        // A different temperature per disk, so a read of the wrong port or a
        // stale table shows. The free disk's is never read.
        const QList<std::pair<int, int>> temperatures = {
            {at.member[0], 41}, {at.member[1], 47}, {at.spare, 38}, {at.free, 52}};
        // One control line per port, e.g. "smart 0 temperature 41\n" when member 0 is on port 0.
        QByteArray set;
        for (const auto& [port, degrees] : temperatures)
            set += QByteArray("smart ") + QByteArray::number(port) + " temperature " +
                   QByteArray::number(degrees) + '\n';
        QCOMPARE(daemon.control(set), "ok");
        // The status is read back so a temperature the daemon did not take fails here, before the
        // UI is involved.
        const QJsonObject withSmart = daemon.status();
        for (const auto& [port, degrees] : temperatures)
            QCOMPARE(portOf(withSmart, port)[QStringLiteral("smart")][QStringLiteral("temperature")]
                         .toInt(),
                     degrees);

        // The only device is index 0, and node data is "device:index", so onDev(3) gives "0:3";
        // the array node uses the array's index in the same form.
        const QString dev = QStringLiteral("0");
        const auto onDev = [&](int x) { return dev + QLatin1Char(':') + QString::number(x); };
        const QString arrayName = controllerText(
            status[QStringLiteral("arrays")].toArray().at(at.array)[QStringLiteral("name")], 40);
        QVERIFY(!arrayName.isEmpty());
        const QStringList expected = {
            nodeLine(0, QStringLiteral("Device 1"), dev, OverviewPage::DeviceNode),
            nodeLine(1, QStringLiteral("P%1:").arg(at.array + 1) + arrayName, onDev(at.array),
                     OverviewPage::RaidNode),
            nodeLine(2, QStringLiteral("M1:") + model(status, at.member[0]), onDev(at.member[0]),
                     OverviewPage::DiskNode),
            nodeLine(2, QStringLiteral("M2:") + model(status, at.member[1]), onDev(at.member[1]),
                     OverviewPage::DiskNode),
            nodeLine(2, QStringLiteral("S1:") + model(status, at.spare), onDev(at.spare),
                     OverviewPage::DiskNode),
            nodeLine(1, QStringLiteral("S1:") + model(status, at.free), onDev(at.free),
                     OverviewPage::FreeDiskNode),
        };
        constexpr int kSpareLine = 4, kFirstMemberLine = 2;

        ::setenv("VOLKIT_DRIVES", daemon.drives().toLocal8Bit().constData(), 1);
        ApiBinding api(VOLKIT_LIBRARY);
        StartupOptions options;
        options.api = &api;
        options.langId = 0x0409;
        options.refreshPeriodMs = 500;
        options.logPath = dir.filePath(QStringLiteral("log/log"));

        const bool ended = runMainThread(options, [&](MainThread& main) {
            MainForm* form = main.mainForm();
            QVERIFY(form && form->layoutRoot() && form->overviewPage());
            QWidget* root = form->layoutRoot();
            QTreeWidget* tree = form->overviewPage()->tree();
            auto* none = root->findChild<QWidget*>(QStringLiteral("p1lb3"));
            auto* details = root->findChild<QStackedWidget*>(QStringLiteral("page1_page_list"));
            QVERIFY(tree && none && details);
            // The first pass is done once one device is counted, the no-device label is hidden and
            // the tree has its single device node.
            QTRY_VERIFY_WITH_TIMEOUT(form->snapshot()->deviceCount == 1 && none->isHidden() &&
                                         tree->topLevelItemCount() == 1,
                                     20000);

            QList<QTreeWidgetItem*> items;
            QCOMPARE(treeLines(tree, &items), expected);

            // Every disk node: its detail page, and the temperature the
            // controller read from that disk; none for the free disk.
            for (const auto& [port, degrees] : temperatures) {
                const QString data = onDev(port);
                // The kind test keeps the array node out, since its data can equal a disk's (array
                // 0 and port 0 both give "0:0"); >= DiskNode also matches the free disk's node.
                const auto node = std::find_if(items.begin(), items.end(), [&](auto* i) {
                    return i->data(0, OverviewPage::kKindRole).toInt() >= OverviewPage::DiskNode &&
                           i->data(0, OverviewPage::kDataRole).toString() == data;
                });
                QVERIFY2(node != items.end(), qPrintable(data));
                tree->setCurrentItem(*node);
                const bool free = port == at.free;
                // Page 2 of the detail stack is the disk page, for members, spares and free disks
                // alike.
                QCOMPARE(details->currentIndex(), 2);
                QCOMPARE(labelText(root, "p1lb_model"), model(status, port));
                QCOMPARE(labelText(root, "p1lb_sn"),
                         controllerText(portOf(status, port)[QStringLiteral("serial")], 20));
                // The free disk's table is not read, so its temperature label stays empty; others
                // show degrees with the Celsius sign.
                QCOMPARE(labelText(root, "p1lb_temp"),
                         free ? QString() : QString::number(degrees) + QChar(0x2103));
                QCOMPARE(form->overviewPage()->smartRead(), !free);
            }

            // A member stays selected over the rebuild that drops the spare.
            const QString memberTemperature =
                QString::number(temperatures[0].second) + QChar(0x2103);
            // Selects the first member; its temperature is checked now so the check after the
            // rebuild proves the selection and detail survived.
            tree->setCurrentItem(items[kFirstMemberLine]);
            QCOMPARE(labelText(root, "p1lb_temp"), memberTemperature);
            {
                // No pass is inside the library while the disk goes.
                std::lock_guard<std::mutex> hold(*api.lock());
                // The lock is released at the end of this block, after which refresh passes resume
                // and see the port empty.
                QCOMPARE(daemon.control("unplug " + QByteArray::number(at.spare) + '\n'), "ok");
            }
            const QJsonObject after = daemon.status();
            // A port without a model field is empty; the members' slots must not move.
            QVERIFY(!portOf(after, at.spare).contains(QStringLiteral("model")));
            QCOMPARE(layoutOf(after).member[0], at.member[0]);
            QCOMPARE(layoutOf(after).member[1], at.member[1]);

            QStringList remaining = expected;
            remaining.removeAt(kSpareLine);
            // Waits for any change first, then demands exactly the old tree minus the spare, so
            // any other change fails the test.
            QTRY_VERIFY_WITH_TIMEOUT(treeLines(tree) != expected, 10000);
            QCOMPARE(treeLines(tree), remaining);
            QVERIFY(tree->currentItem());
            // The rebuild keeps the selection on the same member, matched by its data string, and
            // its detail page stays showing.
            QCOMPARE(tree->currentItem()->data(0, OverviewPage::kDataRole).toString(),
                     onDev(at.member[0]));
            QCOMPARE(details->currentIndex(), 2);
            QCOMPARE(labelText(root, "p1lb_model"), model(status, at.member[0]));
            QCOMPARE(labelText(root, "p1lb_temp"), memberTemperature);
        });
        // runMainThread returns false when the UI loop did not end.
        QVERIFY2(ended, "the UI loop hung");
    }
};

QTEST_MAIN(OverviewEndToEndTest)
#include "overview_test.moc"
