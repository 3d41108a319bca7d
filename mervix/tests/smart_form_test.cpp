// The S.M.A.R.T. window: rows of the filled entries with their names, raw
// values and the failing mark, the export and its file names, the owner
// window disabled while it is open.
#include "screens/smart_form.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/records.h"
#include "support.h"

using namespace mervix;

namespace {

// The texts of row r's labels lb1-lb7.
QStringList rowTexts(SmartForm* form, int r) {
    auto* list = form->findChild<QListWidget*>("list");
    QWidget* row = list ? list->itemWidget(list->item(r)) : nullptr;
    QStringList texts;
    for (int i = 1; i <= 7; ++i) {
        auto* label = row ? row->findChild<QLabel*>(QString("lb%1").arg(i)) : nullptr;
        texts << (label ? label->text() : "<none>");
    }
    return texts;
}

}  // namespace

class SmartFormTest : public QObject {
    Q_OBJECT

private slots:
    // The UI starts once for all slots; cleanup closes every window after each slot, so boxes from
    // one slot never reach the next.
    void initTestCase() { QVERIFY(testing::startUiWithBuiltInSkin()); }
    void cleanup() { testing::closeAllWindows(); }

    void showsTheFilledEntries() {
        SmartBlock block{};
        // Only filled slots become rows, in slot order, so slots 0, 3, 7 and 29 give rows 0 to 3.
        // From the expected rows, the columns are id, name, current, threshold, worst, raw and
        // mark.
        block[0] = testing::smartAttribute(1, 100, 100, 6);
        block[3] = testing::smartAttribute(194, 36, 50, 0, 0x2400000024);
        block[7] = testing::smartAttribute(100, 200, 200, 0);
        block[29] = testing::smartAttribute(5, 9, 9, 10, 1234);  // at its threshold: failing
        QWidget owner;
        owner.show();
        SmartForm* form = SmartForm::open(&owner, "WDC WD20EFRX", block);
        // Opening the form disables its owner for as long as the form stays open.
        QVERIFY(!owner.isEnabled());
        QCOMPARE(form->findChild<QLabel*>("lb_disk")->text(),
                 "S.M.A.R.T Information(WDC WD20EFRX)");
        QCOMPARE(form->findChild<QListWidget*>("list")->count(), 4);
        QCOMPARE(rowTexts(form, 0),
                 QStringList({"1", "Raw Read Error Rate", "100", "6", "100", "0", ""}));
        QCOMPARE(rowTexts(form, 1),
                 QStringList({"194", "HDA Temperature", "36", "0", "50", "154618822692", ""}));
        // An id with no known name is shown as "Vendor Specific".
        QCOMPARE(rowTexts(form, 2).mid(0, 2), QStringList({"100", "Vendor Specific"}));
        QCOMPARE(rowTexts(form, 3),
                 QStringList({"5", "Reallocated Sector Count", "9", "10", "9", "1234", "Failing"}));
        // Closed by any means, the owner comes back.
        form->close();
        QVERIFY(owner.isEnabled());
    }

    // Blocks a disk got wrong: nothing filled, or every slot with id 255.
    void blocksOfEmptyOrUnknownIds() {
        QWidget owner;
        // An empty block lists no rows and exports no lines.
        SmartForm* empty = SmartForm::open(&owner, "M", SmartBlock{});
        QCOMPARE(empty->findChild<QListWidget*>("list")->count(), 0);
        QVERIFY(empty->exportLines().isEmpty());
        empty->close();
        SmartBlock unknown{};
        // Id 255 still counts as filled, so all 30 slots are listed. Raw ~0 is shown as
        // 281474976710655, its low 48 bits, and a current value equal to the threshold (255
        // against 255) is marked Failing.
        for (SmartAttribute& a : unknown) a = testing::smartAttribute(255, 255, 255, 255, ~0ull);
        SmartForm* full = SmartForm::open(&owner, "M", unknown);
        QCOMPARE(full->findChild<QListWidget*>("list")->count(), 30);
        QCOMPARE(rowTexts(full, 29), QStringList({"255", "Vendor Specific", "255", "255", "255",
                                                  "281474976710655", "Failing"}));
        full->close();
        QVERIFY(owner.isEnabled());
    }

    void exportsUnderFreshNames() {
        SmartBlock block{};
        block[2] = testing::smartAttribute(9, 99, 99, 0, 5000);
        block[4] = testing::smartAttribute(194, 40, 45, 0, 40);
        QTemporaryDir dir;
        QWidget owner;
        SmartForm* form = SmartForm::open(&owner, "M", block);
        bool cancel = true;
        // The folder chooser is replaced: an empty string cancels, and otherwise it returns the
        // temporary folder with a trailing '/'.
        form->setFolderChooser([&](QWidget*) { return cancel ? QString() : dir.path() + "/"; });
        form->exportTable();  // cancelled: nothing happens
        QVERIFY(testing::openBoxes().isEmpty());
        cancel = false;
        // Each export into the same folder takes a new name with a counter, (1) then (2), instead
        // of overwriting the file before it.
        const QStringList names = {"SMART_information", "SMART_information(1)",
                                   "SMART_information(2)"};
        for (const QString& name : names) {
            form->exportTable();
            const auto boxes = testing::openBoxes();
            QCOMPARE(boxes.size(), 1);
            QCOMPARE(boxes[0]->findChild<QLabel*>("content")->text(),
                     "Export successful " + dir.filePath(name));
            // Closing the box lets the next pass find exactly one open box.
            boxes[0]->finish(1);
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Each exported line holds id, name, current, threshold and worst; the raw value is
            // not written.
            QCOMPARE(file.readAll(),
                     QByteArray("9,Power-On Hours Count,99,0,99\n194,HDA Temperature,40,0,45\n"));
        }
        // A folder that does not exist makes the export report failure.
        form->setFolderChooser([](QWidget*) { return QString("/nonexistent/folder"); });
        form->exportTable();
        QCOMPARE(testing::openBoxes()[0]->findChild<QLabel*>("content")->text(), "Export failed");
    }
};

QTEST_MAIN(SmartFormTest)
#include "smart_form_test.moc"
