// Change detection over hand-made controller tables: which differences
// become log entries and pop-ups, with which exact texts, and the JBOD name
// rewrite.
#include "core/change_detection.h"

#include <QTest>
#include <functional>
#include <string>

#include "core/attachment.h"
#include "records.h"

using namespace mervix;
using namespace mervix::testing;

namespace {

// Wraps each record as a one-controller table and compares with count 1 and the fixed clock, so
// every event reads Device 1 and carries the fixed time.
Comparison compareOne(const Ctrl& before, const Ctrl& after) {
    return compareTables(tableOf({before}), tableOf({after}), 1, englishTexts(), fixedTime);
}

// A RAID 1 (array 0) on ports 0 and 1, and a free disk on port 2.
Ctrl mirror(std::uint8_t status = 3) {
    // The status defaults to 3, which the cases below read as normal; in their expected texts 0
    // shows as data corruption or broken, 1 as degraded, 2 as rebuilding, and 4 gives no status
    // text.
    return Ctrl()
        .array(0, "Mirror", status)
        .member(0, "SER1", 0)
        .member(1, "SER2", 0)
        .freeDisk(2, "SER3");
}
Ctrl trio() {
    // A three-member array at index 1 with level argument 5 on the same ports threeFree leaves
    // free, so the two records model an array created over, or deleted from, the same three disks.
    return Ctrl()
        .array(1, "Trio", 3, 5)
        .member(0, "SER1", 1)
        .member(1, "SER2", 1)
        .member(2, "SER3", 1);
}
Ctrl threeFree() { return Ctrl().freeDisk(0, "SER1").freeDisk(1, "SER2").freeDisk(2, "SER3"); }

// events holds the describe() text of each expected event in order, and layoutChanged the expected
// flag of the comparison.
struct Case {
    const char* what;
    std::function<Ctrl()> before, after;
    QStringList events;
    bool layoutChanged;
};

// Free disks coming and going give no events and no layout change; events come from member or
// spare changes, array creation or deletion, and a rebuild ending in normal. A trailing " +popup"
// marks an event that is also expected to raise a pop-up.
const Case kCases[] = {
    {"no change", [] { return mirror(); }, [] { return mirror(); }, {}, false},
    {"free disk inserted",
     [] { return mirror(); },
     [] { return mirror().freeDisk(3, "SER4"); },
     {},
     false},
    {"free disk removed", [] { return mirror(); }, [] { return mirror().unplug(2); }, {}, false},

    {"member inserted, array broken",
     [] { return mirror(0).unplug(1); },
     [] { return mirror(0); },
     {"Device 1|Information|Disk(SER2): Hard drive inserted;Mirror Data corruption detected "
      "+popup"},
     true},
    {"member inserted, array degraded",
     [] { return mirror(1).unplug(1); },
     [] { return mirror(1); },
     {"Device 1|Information|Disk(SER2): Hard drive inserted;Mirror Degraded +popup"},
     true},
    {"member inserted, array rebuilding",
     [] { return mirror(1).unplug(1); },
     [] { return mirror(2); },
     {"Device 1|Information|Disk(SER2): Hard drive inserted;Mirror In data reconstruction "
      "state +popup"},
     true},
    {"member inserted, array normal",
     [] { return mirror(1).unplug(1); },
     [] { return mirror(3); },
     {"Device 1|Information|Disk(SER2): Hard drive inserted;Mirror In normal state +popup"},
     true},
    {"member inserted, array expanding: no status, no pop-up",
     [] { return mirror(4).unplug(1); },
     [] { return mirror(4); },
     {"Device 1|Information|Disk(SER2): Hard drive inserted"},
     true},
    {"spare inserted whose index names no array: no status",
     [] { return Ctrl().array(1, "Vault", 1).member(0, "SER1", 1); },
     [] { return Ctrl().array(1, "Vault", 1).member(0, "SER1", 1).spare(2, "SER9", "AS1"); },
     {"Device 1|Information|Disk(SER9): Hard drive inserted"},
     true},

    {"member removed, array degraded",
     [] { return mirror(); },
     [] { return mirror(1).unplug(1); },
     {"Device 1|WARNING|Disk(SER2): Hard drive is unplugged;Mirror RAID degraded +popup"},
     true},
    {"member removed, array broken",
     [] { return mirror(); },
     [] { return mirror(0).unplug(1); },
     {"Device 1|WARNING|Disk(SER2): Hard drive is unplugged;Mirror RAID broken +popup"},
     true},
    {"member removed, array still normal",
     [] { return mirror(); },
     [] { return mirror(3).unplug(1); },
     {"Device 1|WARNING|Disk(SER2): Hard drive is unplugged"},
     true},
    {"member removed, array rebuilding",
     [] { return mirror(); },
     [] { return mirror(2).unplug(1); },
     {"Device 1|WARNING|Disk(SER2): Hard drive is unplugged"},
     true},
    {"last member removed, array gone",
     [] { return Ctrl().array(2, "Solo").member(4, "SER5", 2); },
     [] { return Ctrl(); },
     {"Device 1|WARNING|Disk(SER5): Hard drive is unplugged"},
     true},
    {"member removed, its array found by serial at another index",
     [] { return mirror(); },
     [] { return Ctrl().array(3, "Moved", 1, 1, "AS0").member(0, "SER1", 3).freeDisk(2, "SER3"); },
     {"Device 1|WARNING|Disk(SER2): Hard drive is unplugged;Moved RAID degraded +popup"},
     true},

    {"array created over three disks: one entry",
     threeFree,
     trio,
     {"Device 1|Information|Trio RAID created"},
     true},
    {"array deleted under three disks: one entry",
     trio,
     threeFree,
     {"Device 1|WARNING|Trio RAID deleted"},
     true},
    {"two arrays deleted: one entry each",
     [] {
         // Two arrays of two members each; afterwards all four disks are free, so each array gets
         // one "deleted" entry rather than one per disk.
         return Ctrl()
             .array(0, "Left")
             .array(1, "Right")
             .member(0, "SER1", 0)
             .member(1, "SER2", 0)
             .member(2, "SER3", 1)
             .member(3, "SER4", 1);
     },
     [] {
         return Ctrl().freeDisk(0, "SER1").freeDisk(1, "SER2").freeDisk(2, "SER3").freeDisk(3,
                                                                                            "SER4");
     },
     {"Device 1|WARNING|Left RAID deleted", "Device 1|WARNING|Right RAID deleted"},
     true},
    {"member removed and an array created: events in port order",
     [] { return mirror().unplug(2).freeDisk(3, "SER4").freeDisk(4, "SER5"); },
     [] {
         // Mirror loses SER2 and drops to status 1 while ports 3 and 4 form Pair; the unplug on
         // port 1 is expected before the creation on port 3.
         return Ctrl()
             .array(0, "Mirror", 1)
             .member(0, "SER1", 0)
             .array(1, "Pair")
             .member(3, "SER4", 1)
             .member(4, "SER5", 1);
     },
     {"Device 1|WARNING|Disk(SER2): Hard drive is unplugged;Mirror RAID degraded +popup",
      "Device 1|Information|Pair RAID created"},
     true},
    {"spare added: named by the lowest array with its serial",
     [] {
         // Both arrays carry the serial DUP and the spare's index argument 4 names neither, so the
         // name comes from the lowest index with that serial, array 1 "First".
         return Ctrl()
             .array(1, "First", 3, 1, "DUP")
             .array(3, "Second", 3, 1, "DUP")
             .freeDisk(2, "SER3");
     },
     [] {
         return Ctrl()
             .array(1, "First", 3, 1, "DUP")
             .array(3, "Second", 3, 1, "DUP")
             .spare(2, "SER3", "DUP", 4);
     },
     {"Device 1|Information|First RAID created"},
     true},

    {"rebuild finished: one entry per member",
     [] { return mirror(2); },
     [] { return mirror(3); },
     {"Device 1|Information|Mirror RAID rebuilt +popup",
      "Device 1|Information|Mirror RAID rebuilt +popup"},
     false},
    {"rebuild goes on", [] { return mirror(2); }, [] { return mirror(2); }, {}, false},
    {"degraded to normal without a rebuild",
     [] { return mirror(1); },
     [] { return mirror(3); },
     {},
     false},
};

// Port 0 of this record is a member of array 0; arrays 2 and 3 share the
// serial "DUP"; array 1 was deleted but its serial was left behind.
Ctrl attachmentBase() {
    // Writing the serial straight into slot 1 leaves array 1 itself absent, so a lookup by the
    // serial "OLD" must skip slots holding no array.
    Ctrl r;
    r.array(0, "A0").array(2, "A2", 3, 1, "DUP").array(3, "A3", 3, 1, "DUP").member(0, "SER1", 0);
    setText(r.c.Raid[1].SerialNum, "OLD");
    return r;
}

// change edits Sata[0] of the base record; array is the expected attachedArray result, -1 meaning
// not attached, and isAttached must agree with it.
struct AttachCase {
    const char* what;
    std::function<void(SataEntry&)> change;
    int port;
    int array;
};

// Page0Kind 3 marks a spare in these cases; its serial is tried before the index, which is used
// only when no existing array carries the serial.
void spareOf(SataEntry& s, const char* serial, std::uint8_t index) {
    s.Page0Kind = 3;
    setText(s.Page0RaidSerial, serial);
    s.Page0RaidIndex = index;
}

// Serials match exactly and only among existing arrays, lowest index first; an index naming no
// existing array, such as 1, 5, 255 or the 15 given to spares, gives -1, and so do ports 5 and -1.
const AttachCase kAttachCases[] = {
    {"member", [](SataEntry&) {}, 0, 0},
    {"free disk (PortState 1)", [](SataEntry& s) { s.PortState = 1; }, 0, -1},
    {"no disk", [](SataEntry& s) { s.PortState = 0; }, 0, -1},
    {"page 0 of kind 4", [](SataEntry& s) { s.Page0Kind = 4; }, 0, -1},
    {"page 1 of kind 4", [](SataEntry& s) { s.Page1Kind = 4; }, 0, -1},
    {"index names a deleted array", [](SataEntry& s) { s.Page0RaidIndex = 1; }, 0, -1},
    {"index 5", [](SataEntry& s) { s.Page0RaidIndex = 5; }, 0, -1},
    {"index 255", [](SataEntry& s) { s.Page0RaidIndex = 255; }, 0, -1},
    {"spare: lowest array with its serial", [](SataEntry& s) { spareOf(s, "DUP", 15); }, 0, 2},
    {"spare: serial before index", [](SataEntry& s) { spareOf(s, "DUP", 0); }, 0, 2},
    {"spare: unknown serial, index used", [](SataEntry& s) { spareOf(s, "NONE", 3); }, 0, 3},
    {"spare: unknown serial, no index", [](SataEntry& s) { spareOf(s, "NONE", 15); }, 0, -1},
    {"spare: empty serial matches no empty slot", [](SataEntry& s) { spareOf(s, "", 15); }, 0, -1},
    {"spare: serial of a deleted array", [](SataEntry& s) { spareOf(s, "OLD", 15); }, 0, -1},
    {"spare: serial prefix only", [](SataEntry& s) { spareOf(s, "DU", 15); }, 0, -1},
    {"spare: serial with a suffix", [](SataEntry& s) { spareOf(s, "DUPX", 15); }, 0, -1},
    {"not a spare: serial ignored",
     [](SataEntry& s) {
         // Without Page0Kind 3 the serial is ignored, and index 15 names no array, so the port is
         // not attached.
         setText(s.Page0RaidSerial, "DUP");
         s.Page0RaidIndex = 15;
     },
     0, -1},
    {"port 5", [](SataEntry&) {}, 5, -1},
    {"port -1", [](SataEntry&) {}, -1, -1},
};

struct JbodCase {
    const char* what;
    QByteArray name;  // the 41 bytes of the field
    std::uint8_t level;
    std::uint8_t state;
    QByteArray expected;
};

// Cuts to 41 bytes or pads with NULs up to the ModelName field: "JBOD" becomes four letters
// followed by 37 zero bytes.
QByteArray field41(const QByteArray& text) {
    QByteArray f = text.left(41);
    f.append(41 - f.size(), '\0');
    return f;
}

// Only level 2 with state 1 is rewritten: the first case-sensitive "Large" becomes "JBOD" and the
// rest moves left, so "Large Volume" turns into "JBOD Volume", and everything after the text's
// end, including bytes after its NUL, comes back as NULs.
const JbodCase kJbodCases[] = {
    {"JBOD", field41("Large Volume"), 2, 1, field41("JBOD Volume")},
    {"first occurrence only", field41("Large Large"), 2, 1, field41("JBOD Large")},
    {"inside a word", field41("MyLargeSet"), 2, 1, field41("MyJBODSet")},
    {"RAID 1 keeps the word", field41("Large Volume"), 1, 1, field41("Large Volume")},
    {"RAID 5 keeps the word", field41("Large Volume"), 5, 1, field41("Large Volume")},
    {"array that does not exist", field41("Large Volume"), 2, 0, field41("Large Volume")},
    {"other case", field41("large volume"), 2, 1, field41("large volume")},
    {"bytes after the NUL cleared", field41(QByteArray("Large\0junk", 10)), 2, 1, field41("JBOD")},
    {"forty characters", field41("Large" + QByteArray(35, 'x')), 2, 1,
     field41("JBOD" + QByteArray(35, 'x'))},
    {"field without a NUL", QByteArray(36, 'x') + "Large", 2, 1,
     field41(QByteArray(36, 'x') + "JBOD")},
};

}  // namespace

class ChangeDetectionTest : public QObject {
    Q_OBJECT

private slots:
    void events_data() {
        QTest::addColumn<int>("index");
        // Rows carry only an index into kCases, and the case's own text names the row.
        for (int i = 0; i < int(std::size(kCases)); ++i) QTest::newRow(kCases[i].what) << i;
    }
    void events() {
        QFETCH(int, index);
        const Case& c = kCases[index];
        // before() and after() build fresh records for each run.
        const Comparison result = compareOne(c.before(), c.after());
        QCOMPARE(describe(result.events), c.events);
        QCOMPARE(result.layoutChanged, c.layoutChanged);
        // Every event must carry kFixedTimeText, the text of the fixedTime clock that compareOne
        // passes.
        for (const MonitorEvent& e : result.events) QCOMPARE(e.entry.time, QString(kFixedTimeText));
    }

    void attachment_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kAttachCases)); ++i)
            QTest::newRow(kAttachCases[i].what) << i;
    }
    void attachment() {
        QFETCH(int, index);
        const AttachCase& c = kAttachCases[index];
        Ctrl r = attachmentBase();
        // Only port 0 is changed, while the port under test comes from the case, so the port 5 and
        // -1 rows look at an unchanged base.
        c.change(r.c.Sata[0]);
        QCOMPARE(attachedArray(r.c, c.port), c.array);
        QCOMPARE(isAttached(r.c, c.port), c.array >= 0);
    }

    // Another enclosure at a position: no events for it or any later one,
    // though each of them changed.
    void identityChangeStopsComparison_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("chip");
        QTest::addColumn<QStringList>("events");
        const QString first =
            "Device 1|WARNING|Disk(SER2): Hard drive is unplugged;Mirror RAID degraded +popup";
        QTest::newRow("chip id at 1") << 1 << true << QStringList{first};
        QTest::newRow("serial number at 1") << 1 << false << QStringList{first};
        QTest::newRow("serial number at 0") << 0 << false << QStringList{};
    }
    void identityChangeStopsComparison() {
        QFETCH(int, position);
        QFETCH(bool, chip);
        QFETCH(QStringList, events);
        // All three controllers lose SER2 on port 1 and drop Mirror to status 1; a new chip id or
        // serial at position 1 leaves only controller 0's event, and a new serial at position 0
        // leaves none.
        const ControllerTable before = tableOf(
            {mirror(),
             Ctrl(11, 7002).array(0, "Mirror", 3).member(0, "SER1", 0).member(1, "SER2", 0),
             Ctrl(12, 7003).array(0, "Mirror", 3).member(0, "SER1", 0).member(1, "SER2", 0)});
        ControllerTable after = before;
        for (int i = 0; i < 3; ++i) {
            std::memset(&after[i].Sata[1], 0, sizeof(SataEntry));
            after[i].Raid[0].RaidStatus = 1;
        }
        // Either identity field is enough on its own to stop the comparison at that position.
        if (chip)
            after[position].ChipId = 17;
        else
            after[position].SerialNumber = 9999;
        const Comparison result = compareTables(before, after, 3, englishTexts(), fixedTime);
        QCOMPARE(describe(result.events), events);
        // layoutChanged follows whether any event remained.
        QCOMPARE(result.layoutChanged, !events.isEmpty());
    }

    // The device field counts positions from 1; the time is taken when a
    // controller's comparison begins, once for all its events.
    void deviceAndTimePerController() {
        // Each controller's two members each give a "rebuilt" entry; the clock moves a minute per
        // call, so equal times within a controller show one call per controller: 09:05 for Device
        // 1, 09:06 for Device 2.
        const ControllerTable before = tableOf(
            {mirror(2),
             Ctrl(11, 7002).array(0, "Other", 2).member(3, "SER7", 0).member(4, "SER8", 0)});
        const ControllerTable after = tableOf(
            {mirror(3),
             Ctrl(11, 7002).array(0, "Other", 3).member(3, "SER7", 0).member(4, "SER8", 0)});
        int minute = 0;
        // minute++ makes each call to the clock one minute later than the one before.
        const auto clock = [&minute] { return fixedTime().addSecs(60 * minute++); };
        const Comparison result = compareTables(before, after, 2, englishTexts(), clock);
        QStringList got;
        for (const MonitorEvent& e : result.events)
            got << e.entry.device + '|' + e.entry.time + '|' + e.entry.info;
        QCOMPARE(got, (QStringList{"Device 1|2026/03/07 09:05|Mirror RAID rebuilt",
                                   "Device 1|2026/03/07 09:05|Mirror RAID rebuilt",
                                   "Device 2|2026/03/07 09:06|Other RAID rebuilt",
                                   "Device 2|2026/03/07 09:06|Other RAID rebuilt"}));
    }

    // Only records 0 to count - 1 are compared; a count above 8 stops at 8.
    void countBoundsComparison_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("devices");
        QTest::newRow("2 of 8") << 2 << QStringList{"Device 1", "Device 2"};
        QTest::newRow("8") << 8 << QStringList{"Device 1", "Device 2", "Device 8"};
        QTest::newRow("9") << 9 << QStringList{"Device 1", "Device 2", "Device 8"};
        QTest::newRow("255") << 255 << QStringList{"Device 1", "Device 2", "Device 8"};
    }
    void countBoundsComparison() {
        QFETCH(int, count);
        QFETCH(QStringList, devices);
        ControllerTable before, after;
        for (int i = 0; i < 8; ++i) {
            // Each record gets its own pair of constructor values, so no identity check stops the
            // comparison early.
            before[i] = Ctrl(std::uint16_t(10 + i), std::uint32_t(100 + i))
                            .array(0, "A")
                            .member(0, "S", 0)
                            .c;
            after[i] = before[i];
        }
        // Changes at positions 0, 1 and 7 only.
        for (int i : {0, 1, 7}) std::memset(&after[i].Sata[0], 0, sizeof(SataEntry));
        // With count 2 positions 0 and 1 report; 8 adds position 7 as Device 8, and 9 or 255
        // report nothing more.
        const Comparison result = compareTables(before, after, count, englishTexts(), fixedTime);
        QStringList got;
        for (const MonitorEvent& e : result.events) got << e.entry.device;
        QCOMPARE(got, devices);
    }

    // Record texts are read no further than their field: a 21-character
    // serial is followed by the firmware text, a 41-character name by the
    // array's serial.
    void recordTextWithoutNul() {
        const std::string serial(21, 'S');
        const std::string name = std::string(40, 'N') + 'Z';
        const Ctrl before = Ctrl().array(0, name, 1).member(0, "SER1", 0);
        Ctrl after = before;
        after.member(1, serial, 0);
        // These checks confirm that the last byte of each field is text and not a NUL before the
        // comparison runs.
        QCOMPARE(after.c.Sata[1].SerialNum[20], 'S');
        QCOMPARE(after.c.Raid[0].ModelName[40], 'Z');
        const Comparison result = compareOne(before, after);
        QCOMPARE(describe(result.events),
                 QStringList{"Device 1|Information|Disk(" + QString::fromStdString(serial) +
                             "): Hard drive inserted;" + QString::fromStdString(name) +
                             " Degraded +popup"});
        // Sizes 21 and 41 show that the event's copies stop exactly at the field width.
        QCOMPARE(result.events.at(0).diskSerial.size(), 21);
        QCOMPARE(result.events.at(0).arrayName.size(), 41);
    }

    // Identify texts come padded with blanks to their field; the entry reads
    // without them, while blanks inside a name stay.
    void recordTextWithoutPadding() {
        const Ctrl before = Ctrl().array(0, "My Array      ", 1).member(0, "SER1", 0);
        Ctrl after = before;
        after.member(1, "WD-1 2     ", 0);
        // "My Array      " reads "My Array" and "WD-1 2     " reads "WD-1 2", each keeping its
        // inner space.
        QCOMPARE(describe(compareOne(before, after).events),
                 QStringList{"Device 1|Information|Disk(WD-1 2): Hard drive inserted;My Array "
                             "Degraded +popup"});
    }

    void logTimeFormat_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        // Seconds are dropped without rounding, so 03:04:59 prints as 03:04, and every field is
        // zero-padded.
        QTest::newRow("padded") << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 59))
                                << "2026/01/02 03:04";
        QTest::newRow("two digits")
            << QDateTime(QDate(2025, 12, 31), QTime(23, 59)) << "2025/12/31 23:59";
        QTest::newRow("midnight") << QDateTime(QDate(2026, 10, 10), QTime(0, 0))
                                  << "2026/10/10 00:00";
    }
    void logTimeFormat() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(logTime(time), text);
    }

    // The name is rewritten in array 4 of record 1, the last slot compared.
    void jbodNames_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kJbodCases)); ++i) QTest::newRow(kJbodCases[i].what) << i;
    }
    void jbodNames() {
        QFETCH(int, index);
        const JbodCase& c = kJbodCases[index];
        QCOMPARE(c.name.size(), 41);
        // Record 0 is empty and record 1 holds array 4 whose name and state come from the case;
        // count 2 makes record 1 the last one rewritten.
        ControllerTable t = tableOf({Ctrl(), Ctrl(11, 7002).array(4, "", 3, c.level, "SERIAL4")});
        RaidEntry& a = t[1].Raid[4];
        std::memcpy(a.ModelName, c.name.constData(), 41);
        a.RaidState = c.state;
        const ControllerTable before = t;

        rewriteJbodNames(t, 2);
        QCOMPARE(QByteArray(a.ModelName, 41), c.expected);
        // The serial in the same entry must stay SERIAL4, so the rewrite touches ModelName only.
        QCOMPARE(QByteArray(a.SerialNum), QByteArray("SERIAL4"));
        // Nothing else in the table moved.
        std::memcpy(a.ModelName, before[1].Raid[4].ModelName, 41);
        // With the original name put back, a byte compare of the whole table proves nothing else
        // changed.
        QVERIFY(sameBytes(t, before));
    }

    void jbodNamesOnlyWithinCount_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rewritten");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("8") << 8 << 8;
        QTest::newRow("above 8") << 200 << 8;
    }
    void jbodNamesOnlyWithinCount() {
        QFETCH(int, count);
        QFETCH(int, rewritten);
        ControllerTable t;
        for (int i = 0; i < 8; ++i)
            t[i] = Ctrl(std::uint16_t(10 + i), std::uint32_t(i)).array(0, "Large", 3, 2).c;
        // Count 200 is cut down to the 8 records, as in the comparison.
        rewriteJbodNames(t, count);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(QByteArray(t[i].Raid[0].ModelName),
                     QByteArray(i < rewritten ? "JBOD" : "Large"));
    }
};

QTEST_GUILESS_MAIN(ChangeDetectionTest)
#include "change_detection_test.moc"
