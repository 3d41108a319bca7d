// The RAID page against the emulator daemon, over the production library,
// driven through its own controls: a RAID 0 made of two free disks reaches
// the enclosure, the Overview and the log once, is deleted again the same
// way, and a create the controller refuses leaves the user's choice on the
// page. The sample enclosure (a RAID 1 on ports 0 and 1, a spare on port 2,
// a free disk on port 3) gets a second free disk in port 4. Needs root and
// /dev/fuse, as the daemon does.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <memory>

#include "core/display_format.h"
#include "daemon.h"
#include "screens/log_page.h"
#include "screens/main_form.h"
#include "screens/overview_page.h"
#include "screens/raid_page.h"
#include "support.h"
#include "toolkit/layout.h"
#include "toolkit/threads.h"

using namespace mervix;
using namespace mervix::e2e;

namespace {

constexpr int kRaid0 = 0;  // level code of RAID 0, in the page and the enclosure
constexpr int kFree = 3;   // the sample's free disk
constexpr int kAdded = 4;  // the disk this test plugs in
constexpr char kPlugAdded[] = "plug 4 MVXE2E0004 2TB Test Disk T2000\n";
constexpr char kNewVolume[] = "New volume created";

// The page's controls, found by name as the layout gives them.
struct Controls {
    QComboBox* combo = nullptr;
    QListWidget* arrays = nullptr;  // p2_list1: a check box per array
    QListWidget* table = nullptr;   // p2_list2: array rows and the preview
    QListWidget* disks = nullptr;   // p2_list3: disk rows
    QAbstractButton* createOpt = nullptr;
    QAbstractButton* deleteOpt = nullptr;
    QAbstractButton* apply = nullptr;
    QProgressBar* bar = nullptr;

    bool find(QWidget* root) {
        const auto get = [root]<class W>(W*& w, const char* name) {
            w = root->findChild<W*>(QString::fromLatin1(name));
            return w != nullptr;
        };
        return get(combo, "p2_combo") && get(arrays, "p2_list1") && get(table, "p2_list2") &&
               get(disks, "p2_list3") && get(createOpt, "p2_opt1") && get(deleteOpt, "p2_opt2") &&
               get(apply, "p2_btn1") && get(bar, "p2_prog");
    }
};

QCheckBox* rowCheck(QListWidget* list, int row) {
    QWidget* w = list->itemWidget(list->item(row));
    if (auto* check = qobject_cast<QCheckBox*>(w)) return check;
    return w ? w->findChild<QCheckBox*>() : nullptr;
}

// The check box of `list` whose `property` holds value; null when none.
QCheckBox* checkWith(QListWidget* list, const char* property, int value) {
    for (int i = 0; i < list->count(); ++i) {
        QCheckBox* check = rowCheck(list, i);
        if (check && check->property(property).toInt() == value &&
            check->property(property).isValid())
            return check;
    }
    return nullptr;
}

// The row's name, level, capacity and members, as one line.
QString rowLine(QListWidget* list, int row) {
    QWidget* w = list->itemWidget(list->item(row));
    QStringList cells;
    for (const char* name : {"name", "level", "cap", "mem"}) {
        auto* label = w ? w->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        cells << (label ? label->text() : QStringLiteral("<missing>"));
    }
    return cells.join(QStringLiteral(" | "));
}

// Picks a level with the keyboard, as a user of the closed combo does: each
// step activates the next item.
bool chooseLevel(QComboBox* combo, int code) {
    const int target = combo->findData(code);
    if (target < 0) return false;
    while (combo->currentIndex() != target) {
        const int before = combo->currentIndex();
        QTest::keyClick(combo, before < target ? Qt::Key_Down : Qt::Key_Up);
        if (combo->currentIndex() == before) return false;
    }
    return true;
}

QString boxText(MsgBox* box) {
    auto* content = box->findChild<QLabel*>(QStringLiteral("content"));
    return content ? content->text() : QString();
}

void press(MsgBox* box, const char* button) {
    if (auto* b = box->findChild<QPushButton*>(QString::fromLatin1(button))) b->click();
}

QStringList logInfos(MainForm* form) {
    QStringList out;
    const LogModel& model = form->logPage()->model();
    for (int i = 0; i < model.rowCount(); ++i) out << model.entry(i).info;
    return out;
}

// The indices of the arrays the status holds.
QList<int> arraysOf(const QJsonObject& status) {
    QList<int> out;
    const QJsonArray arrays = status[QStringLiteral("arrays")].toArray();
    for (int r = 0; r < arrays.size(); ++r)
        if (arrays.at(r).isObject()) out << r;
    return out;
}

QJsonObject arrayOf(const QJsonObject& status, int r) {
    return status[QStringLiteral("arrays")].toArray().at(r).toObject();
}

QString model(const QJsonObject& status, int port) {
    return controllerText(portOf(status, port)[QStringLiteral("model")], 40);
}

// An array's node and its children, one line each: label [data]. Disk nodes
// carry the same "d:n" data, so the kind tells them apart.
QStringList arrayNodeLines(QTreeWidget* tree, const QString& data) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, OverviewPage::kKindRole).toInt() != OverviewPage::RaidNode ||
            (*it)->data(0, OverviewPage::kDataRole).toString() != data)
            continue;
        QStringList out;
        const auto line = [](QTreeWidgetItem* i) {
            return i->text(0) + QStringLiteral(" [") +
                   i->data(0, OverviewPage::kDataRole).toString() + QLatin1Char(']');
        };
        out << line(*it);
        for (int c = 0; c < (*it)->childCount(); ++c) out << line((*it)->child(c));
        return out;
    }
    return {};
}

QStringList freeDiskNodes(QTreeWidget* tree) {
    QStringList out;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, OverviewPage::kKindRole).toInt() == OverviewPage::FreeDiskNode)
            out << (*it)->data(0, OverviewPage::kDataRole).toString();
    return out;
}

StartupOptions optionsFor(ApiBinding& api, const QTemporaryDir& dir) {
    StartupOptions options;
    options.api = &api;
    options.langId = 0x0409;
    options.refreshPeriodMs = 300;
    options.logPath = dir.filePath(QStringLiteral("log/log"));
    return options;
}

}  // namespace

class RaidEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        testing::closeAllWindows();
        ::unsetenv("VOLKIT_DRIVES");
    }

    void createThenDelete() {
        REQUIRE_FUSE();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Daemon daemon(dir.path());
        QVERIFY2(daemon.start(), qPrintable(daemon.why()));
        QCOMPARE(daemon.control(kPlugAdded), "ok");
        const QJsonObject before = daemon.status();
        QCOMPARE(arraysOf(before), QList<int>{0});
        ::setenv("VOLKIT_DRIVES", daemon.drives().toLocal8Bit().constData(), 1);

        // What a RAID 0 of the two must hold: each member gives the room of
        // the smaller disk, less the unit the controller keeps.
        const auto units = [&](int port) {
            return portOf(before, port)[QStringLiteral("size_units")].toInteger();
        };
        const qint64 perDisk = std::min(units(kFree), units(kAdded)) - 1;
        QVERIFY(perDisk > 32);

        ApiBinding api(VOLKIT_LIBRARY);
        const bool ended = runMainThread(optionsFor(api, dir), [&](MainThread& main) {
            MainForm* form = main.mainForm();
            QVERIFY(form && form->layoutRoot() && form->raidPage() && form->overviewPage());
            QWidget* root = form->layoutRoot();
            RaidPage* page = form->raidPage();
            QTreeWidget* tree = form->overviewPage()->tree();
            QTRY_VERIFY_WITH_TIMEOUT(form->snapshot()->deviceCount == 1, 20000);
            auto* raidTab = root->findChild<QAbstractButton*>(QStringLiteral("opb2"));
            QVERIFY(raidTab);
            raidTab->click();
            Controls c;
            QTRY_VERIFY(c.find(root));
            QTRY_COMPARE(c.disks->count(), 2);

            // Create: level, the two free disks, Apply, Confirm.
            QVERIFY(chooseLevel(c.combo, kRaid0));
            QCOMPARE(page->level(), kRaid0);
            for (int port : {kFree, kAdded}) {
                QCheckBox* check = checkWith(c.disks, "port", port);
                QVERIFY2(check, qPrintable(QStringLiteral("no row for port %1").arg(port)));
                check->click();
                QVERIFY(check->isChecked());
            }
            QVERIFY(page->previewShown());
            const int previewRow = c.table->count() - 1;
            const QString planned = QStringLiteral("%1 | RAID 0 | %2 | D4,D5")
                                        .arg(QLatin1String(kNewVolume), capacityText(2 * perDisk));
            QCOMPARE(rowLine(c.table, previewRow), planned);
            QVERIFY(c.apply->isEnabled());
            c.apply->click();
            QTRY_COMPARE(testing::openBoxes().size(), 1);
            MsgBox* confirm = testing::openBoxes().first();
            QVERIFY(boxText(confirm).startsWith(QStringLiteral("If you create a new RAID")));
            press(confirm, "btn_yes");
            QTRY_VERIFY(page->running());
            QVERIFY(c.bar->isVisible());
            QVERIFY(form->monitor()->busy());

            QTRY_VERIFY_WITH_TIMEOUT(!page->running(), 20000);
            QCOMPARE(testing::openBoxes().size(), 1);
            MsgBox* done = testing::openBoxes().first();
            QVERIFY2(boxText(done).startsWith(QStringLiteral("RAID successfully created.")),
                     qPrintable(boxText(done)));
            QVERIFY(!c.bar->isVisible());
            press(done, "btn_no");

            const QJsonObject created = daemon.status();
            const QList<int> now = arraysOf(created);
            QCOMPARE(now.size(), 2);
            QCOMPARE(now.first(), 0);
            const int r = now.last();
            const QJsonObject array = arrayOf(created, r);
            QCOMPARE(array[QStringLiteral("level")].toInt(), kRaid0);
            QCOMPARE(array[QStringLiteral("capacity")].toInteger(), 2 * perDisk);
            QStringList members;
            for (const QJsonValue m : array[QStringLiteral("members")].toArray())
                members << QStringLiteral("port %1 state %2 size %3")
                               .arg(m[QStringLiteral("port")].toInt())
                               .arg(m[QStringLiteral("state")].toInt())
                               .arg(m[QStringLiteral("size")].toInteger());
            QCOMPARE(members, QStringList({QStringLiteral("port 3 state 1 size %1").arg(perDisk),
                                           QStringLiteral("port 4 state 1 size %1").arg(perDisk)}));
            const QString name = controllerText(array[QStringLiteral("name")], 40);
            QVERIFY(!name.isEmpty());

            // The next pass: the tree has the array with both disks, no disk
            // is free, the log says so once and the page offers the array.
            const QString node = QStringLiteral("0:%1").arg(r);
            const QStringList expectedNode = {
                QStringLiteral("P%1:%2 [%3]").arg(r + 1).arg(name, node),
                QStringLiteral("M1:%1 [0:3]").arg(model(created, kFree)),
                QStringLiteral("M2:%1 [0:4]").arg(model(created, kAdded)),
            };
            QTRY_COMPARE_WITH_TIMEOUT(arrayNodeLines(tree, node), expectedNode, 10000);
            QCOMPARE(freeDiskNodes(tree), QStringList());
            QTRY_COMPARE(logInfos(form), QStringList{name + QStringLiteral(" RAID created")});
            QTRY_VERIFY(checkWith(c.arrays, "raid", r));
            QCOMPARE(
                rowLine(c.table, c.table->count() - 1),
                QStringLiteral("%1 | RAID 0 | %2 | D4,D5").arg(name, capacityText(2 * perDisk)));

            // Delete: the mode, the new array (its disks are ticked with it),
            // Apply, Confirm.
            c.deleteOpt->click();
            QCOMPARE(page->mode(), RaidPage::Delete);
            QCheckBox* arrayCheck = checkWith(c.arrays, "raid", r);
            QVERIFY(arrayCheck);
            arrayCheck->click();
            QStringList ticked;
            for (int i = 0; i < c.disks->count(); ++i)
                if (rowCheck(c.disks, i) && rowCheck(c.disks, i)->isChecked())
                    ticked << c.disks->item(i)->data(Qt::UserRole).toString();
            QCOMPARE(ticked, QStringList(2, QString::number(r)));
            QVERIFY(c.apply->isEnabled());
            c.apply->click();
            QTRY_COMPARE(testing::openBoxes().size(), 1);
            confirm = testing::openBoxes().first();
            QVERIFY(boxText(confirm).startsWith(QStringLiteral("If you delete this RAID")));
            press(confirm, "btn_yes");
            QTRY_VERIFY(page->running());

            QTRY_VERIFY_WITH_TIMEOUT(!page->running(), 20000);
            QCOMPARE(testing::openBoxes().size(), 1);
            done = testing::openBoxes().first();
            QCOMPARE(boxText(done), QStringLiteral("RAID deleted"));
            press(done, "btn_no");

            const QJsonObject deleted = daemon.status();
            QCOMPARE(arraysOf(deleted), QList<int>{0});
            QCOMPARE(arrayOf(deleted, 0)[QStringLiteral("serial")],
                     arrayOf(before, 0)[QStringLiteral("serial")]);
            QTRY_COMPARE_WITH_TIMEOUT(freeDiskNodes(tree),
                                      QStringList({QStringLiteral("0:3"), QStringLiteral("0:4")}),
                                      10000);
            QCOMPARE(arrayNodeLines(tree, node), QStringList());
            QTRY_COMPARE(logInfos(form), QStringList({name + QStringLiteral(" RAID created"),
                                                      name + QStringLiteral(" RAID deleted")}));
            QTRY_VERIFY(!checkWith(c.arrays, "raid", r) && c.arrays->count() == 1);
            // Passes go on; none logs either change again.
            QTest::qWait(1000);
            QCOMPARE(logInfos(form).size(), 2);
        });
        QVERIFY2(ended, "the UI loop hung");
    }

    // The controller refuses the create: the failure box, nothing made, and
    // the level, ticks and preview stay for another try.
    void refusedCreateKeepsTheChoice() {
        REQUIRE_FUSE();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Daemon daemon(dir.path());
        QVERIFY2(daemon.start(), qPrintable(daemon.why()));
        QCOMPARE(daemon.control(kPlugAdded), "ok");
        const QJsonObject before = daemon.status();
        ::setenv("VOLKIT_DRIVES", daemon.drives().toLocal8Bit().constData(), 1);

        ApiBinding api(VOLKIT_LIBRARY);
        const bool ended = runMainThread(optionsFor(api, dir), [&](MainThread& main) {
            MainForm* form = main.mainForm();
            QVERIFY(form && form->layoutRoot() && form->raidPage());
            QWidget* root = form->layoutRoot();
            RaidPage* page = form->raidPage();
            QTRY_VERIFY_WITH_TIMEOUT(form->snapshot()->deviceCount == 1, 20000);
            auto* raidTab = root->findChild<QAbstractButton*>(QStringLiteral("opb2"));
            QVERIFY(raidTab);
            raidTab->click();
            Controls c;
            QTRY_VERIFY(c.find(root));
            QTRY_COMPARE(c.disks->count(), 2);

            QVERIFY(chooseLevel(c.combo, kRaid0));
            // Guarded: a rebuild of the page would drop the rows.
            const QPointer<QCheckBox> checks[] = {checkWith(c.disks, "port", kFree),
                                                  checkWith(c.disks, "port", kAdded)};
            for (QCheckBox* check : checks) {
                QVERIFY(check);
                check->click();
            }
            QVERIFY(page->previewShown());
            const QString preview = rowLine(c.table, c.table->count() - 1);
            QVERIFY2(preview.startsWith(QLatin1String(kNewVolume)), qPrintable(preview));

            // ConfigRaid reads the controller's record, up to three times,
            // before it sends the table, whose answer it never reads: three
            // refusals in a row are what make it fail. They must meet the
            // create, not a refresh pass: passes are held off as during an
            // operation, and the faults are set on thread 1, behind any pass
            // already under way there.
            // Nothing else may meet them either: every page is built now (the
            // Settings page reads the firmware when it is), a pass already
            // on thread 1 is waited for, and the redraw it posted has run.
            tk::buildDeferredPages(form->layoutRoot());
            form->monitor()->setBusy(true);
            auto drained = std::make_shared<std::atomic<bool>>(false);
            tk::ThreadRegistry::instance().post(1, [drained] { *drained = true; });
            QTRY_VERIFY(drained->load());
            QTest::qWait(100);
            auto armed = std::make_shared<std::atomic<int>>(0);
            tk::ThreadRegistry::instance().post(1, [armed, &daemon] {
                *armed = daemon.control("fail-status 3\n") == QLatin1String("ok") ? 1 : 2;
            });
            QTRY_VERIFY(*armed != 0);
            QCOMPARE(armed->load(), 1);
            QCOMPARE(
                daemon.status()[QStringLiteral("faults")][QStringLiteral("fail_status")].toInt(),
                3);

            c.apply->click();
            QTRY_COMPARE(testing::openBoxes().size(), 1);
            press(testing::openBoxes().first(), "btn_yes");
            QTRY_VERIFY(page->running());
            QTRY_VERIFY_WITH_TIMEOUT(!page->running(), 20000);
            QCOMPARE(testing::openBoxes().size(), 1);
            MsgBox* failed = testing::openBoxes().first();
            QCOMPARE(boxText(failed),
                     QStringLiteral("Failed to create RAID. Please try again later."));
            press(failed, "btn_no");

            const QJsonObject after = daemon.status();
            QCOMPARE(after[QStringLiteral("faults")][QStringLiteral("fail_status")].toInt(), 0);
            QCOMPARE(arraysOf(after), QList<int>{0});
            QCOMPARE(after[QStringLiteral("ports")], before[QStringLiteral("ports")]);

            QVERIFY(!form->monitor()->busy());
            QVERIFY(raidTab->isEnabled());
            QCOMPARE(page->level(), kRaid0);
            QCOMPARE(c.combo->currentData().toInt(), kRaid0);
            QVERIFY(page->previewShown());
            QCOMPARE(rowLine(c.table, c.table->count() - 1), preview);
            for (QCheckBox* check : checks) QVERIFY(check && check->isChecked());
            QVERIFY(c.apply->isEnabled());
            // Passes resume and find nothing changed: the choice survives
            // them too.
            QTest::qWait(1000);
            QVERIFY(page->previewShown());
            for (QCheckBox* check : checks) QVERIFY(check && check->isChecked());
            QCOMPARE(logInfos(form), QStringList());
        });
        QVERIFY2(ended, "the UI loop hung");
    }
};

QTEST_MAIN(RaidEndToEndTest)
#include "raid_test.moc"
