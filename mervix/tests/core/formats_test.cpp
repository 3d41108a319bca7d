// The display formats and the S.M.A.R.T. table that the screens and tools
// share.
#include <QFile>
#include <QTest>

#include "core/display_format.h"
#include "core/smart_table.h"
#include "records.h"
#include "toolkit/strings.h"

using namespace mervix;
using mervix::testing::smartAttribute;

class FormatsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt runs this before every test, so the names and state texts below compare against the
    // English strings.
    void initTestCase() {
        QFile english(MERVIX_SKIN_DIR "/lang/en-us/gdstrings.ini");
        QVERIFY(english.open(QIODevice::ReadOnly));
        tk::strings().load(english.readAll());
    }

    // Each unit is 1/32 GB, and hundredths are cut, not rounded. For example, 33/32 = 1.03125
    // gives "1.03", and 0xFFFFFFFF/32 = 134217727.96875 gives ".96", not ".97". The last row shows
    // values above 32 bits are kept: 0x500000000/32 = 671088640.
    void capacity_data() {
        QTest::addColumn<quint64>("units");
        QTest::addColumn<QString>("text");
        QTest::newRow("one GB") << quint64(32) << "1.00GB";
        QTest::newRow("hundredths") << quint64(33) << "1.03GB";
        QTest::newRow("zero") << quint64(0) << "0.00GB";
        QTest::newRow("largest field") << quint64(0xFFFFFFFF) << "134217727.96GB";
        QTest::newRow("sum beyond 32 bits") << quint64(0x500000000) << "671088640.00GB";
    }
    void capacity() {
        QFETCH(quint64, units);
        QFETCH(QString, text);
        QCOMPARE(capacityText(units), text);
    }

    // The second argument changes the name only for level 1: with 2 it is "RAID 1", with 4 it is
    // "RAID 10". Level 6 and state 5 have no name and give "".
    void levelsAndStates() {
        const QStringList levels = {levelName(0, 2), levelName(1, 2), levelName(1, 4),
                                    levelName(2, 3), levelName(3, 3), levelName(4, 2),
                                    levelName(5, 3), levelName(6, 4)};
        QCOMPARE(levels, QStringList({"RAID 0", "RAID 1", "RAID 10", "JBOD", "RAID 3", "CLONE",
                                      "RAID 5", ""}));
        QCOMPARE(stateName(0), "Broken");
        QCOMPARE(stateName(3), "Normal");
        QCOMPARE(stateName(5), "");
        RaidEntry a{};
        a.RaidStatus = 2;
        a.Capacity = 3;
        a.RebuildProgress = 0xFFFFFFFF;  // past the capacity: never above 100
        QCOMPARE(stateText(a), "Rebuilding…(100%)");
        // A zero capacity yields 0%, not a quotient.
        a.Capacity = 0;
        QCOMPARE(rebuildPercent(a), 0u);
        // Disk and device numbers shown to users count from one, so index 2 is "D3".
        QCOMPARE(diskNumber(2), "D3");
        QCOMPARE(deviceName(0), "Device 1");
    }

    // Slots left zero make no row, and rows keep slot order, so rows[4] is slot 9. Failing uses
    // the worst value against the threshold, counting equality.
    void smartRowsAndExport() {
        SmartBlock block{};
        block[1] = smartAttribute(9, 99, 98, 0, 0x0102030405);
        block[2] = smartAttribute(255, 1, 1, 1);
        block[5] = smartAttribute(194, 37, 40, 0, 37);
        block[6] = smartAttribute(194, 38, 40, 0, 38);
        block[9] = smartAttribute(5, 100, 4, 5);  // worst below its threshold
        const std::vector<SmartRow> rows = smartRows(block);
        QCOMPARE(rows.size(), 5u);
        QCOMPARE(rows[0].name, "Power-On Hours Count");
        QCOMPARE(rows[0].raw, quint64(0x0102030405));
        QVERIFY(!rows[0].failing);
        QCOMPARE(rows[1].name, "Vendor Specific");
        QVERIFY(rows[1].failing);  // at its threshold
        QVERIFY(rows[4].failing);
        // Fields are id, name, current, threshold, worst; the raw value is not exported.
        QCOMPARE(smartExportLine(rows[0]), QByteArray("9,Power-On Hours Count,99,0,98"));
        // Each attribute 194 adds its raw value followed by ℃, with no separator. A block without
        // one gives an empty string.
        QCOMPARE(smartTemperature(block), QString("37℃38℃"));
        QCOMPARE(smartTemperature(SmartBlock{}), QString());
        QCOMPARE(QString(smartAttributeName(201)), "Soft Read Error Rate");
        QCOMPARE(QString(smartAttributeName(0)), "Invalid");
    }
};

QTEST_GUILESS_MAIN(FormatsTest)
#include "formats_test.moc"
