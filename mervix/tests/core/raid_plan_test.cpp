// The RAID page's planning: which levels a device allows, which array a disk
// belongs to, what a planned array holds and the exact records of a create
// or a delete, byte by byte.
#include "core/raid_plan.h"

#include <QTest>
#include <cstddef>
#include <cstring>

#include "records.h"

using namespace mervix;
using mervix::testing::Ctrl;
using mervix::testing::setText;

// Registering Ctrl as a metatype lets it travel through QTest data columns and QFETCH. Without it,
// the rows that carry a whole device would not compile.
Q_DECLARE_METATYPE(Ctrl)

namespace {

// The planning functions take and return std::vector, while the test rows hold QList so that
// QCOMPARE prints both sides when a list differs.
std::vector<int> toVector(const QList<int>& l) { return std::vector<int>(l.begin(), l.end()); }
QList<int> toList(const std::vector<int>& v) { return QList<int>(v.begin(), v.end()); }

// A size that marks a port without a disk in the tables below.
constexpr uint kNoDisk = ~0u;

// Free disks on ports 0.. with the given sizes in 32 MiB units.
Ctrl freeDisks(const QList<uint>& sizes) {
    Ctrl c;
    for (int p = 0; p < sizes.size(); ++p) {
        // Skipping leaves that port as the default Ctrl has it. The "an empty port" row of
        // createRefused expects such a port to be refused.
        if (sizes[p] == kNoDisk) continue;
        // The size is written after freeDisk, so the table's value is what the disk reports
        // whatever freeDisk put there. Names follow the port: port 2 gets "S2".
        c.freeDisk(p, "S" + std::to_string(p));
        c.c.Sata[p].DiskSize = sizes[p];
    }
    return c;
}

// raidLevelName gives an empty string for a code it does not know (see levelTable), so an unknown
// code still shows up as an extra entry.
QStringList levelNames(const std::vector<int>& codes) {
    QStringList out;
    for (int code : codes) out << raidLevelName(code);
    return out;
}

// Every field of a record as "name value", so that a failed comparison
// names what differs. Packed fields are copied out before use.
QStringList fieldLines(const CreateRaidVol& r) {
    // Arrays are printed as spaced hex, so the bytes 0x41 0x00 read "41 00" and a difference after
    // a text's end is visible.
    auto bytes = [](const void* p, std::size_t n) {
        return QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(n)).toHex(' ');
    };
    QStringList out;
    out << QStringLiteral("RaidLevel %1").arg(uint(r.RaidLevel))
        << QStringLiteral("ArrayOption %1").arg(uint(r.ArrayOption))
        << QStringLiteral("Capacity %1").arg(uint(r.Capacity))
        << QStringLiteral("OptionValue %1").arg(uint(r.OptionValue))
        << QStringLiteral("VolumeName %1").arg(bytes(r.VolumeName, sizeof r.VolumeName))
        << QStringLiteral("MemberCount %1").arg(uint(r.MemberCount))
        << QStringLiteral("MemberRole %1").arg(bytes(r.MemberRole, sizeof r.MemberRole));
    // All five member slots are printed whether used or not, so a stray value in an unused slot
    // also shows.
    for (int k = 0; k < 5; ++k)
        out << QStringLiteral("member %1: SataPort %2 SataPage %3 SegBase %4 SegSize %5")
                   .arg(k)
                   .arg(uint(r.SataPort[k]))
                   .arg(uint(r.SataPage[k]))
                   .arg(uint(r.SegBase[k]))
                   .arg(uint(r.SegSize[k]));
    out << QStringLiteral("ArrayTag %1").arg(bytes(r.ArrayTag, sizeof r.ArrayTag));
    return out;
}

// Empty when the records are equal in every byte; otherwise the fields and
// byte offsets that differ.
QString recordDiff(const CreateRaidVol& got, const CreateRaidVol& want) {
    // Raw bytes are compared, so a difference that no field line shows, such as in any bytes
    // between fields, still fails; the offsets below locate it.
    if (std::memcmp(&got, &want, sizeof got) == 0) return {};
    const QStringList g = fieldLines(got), w = fieldLines(want);
    QStringList out;
    // fieldLines always yields 13 lines (7 fields, 5 members, the tag), so lines with the same
    // index describe the same field in both records.
    for (int i = 0; i < g.size(); ++i)
        if (g[i] != w[i]) out << QStringLiteral("got  ") + g[i] << QStringLiteral("want ") + w[i];
    // Every differing byte is listed by its offset from the record's start, for example "differing
    // bytes at 3,4".
    const auto* gb = reinterpret_cast<const unsigned char*>(&got);
    const auto* wb = reinterpret_cast<const unsigned char*>(&want);
    QStringList offsets;
    for (std::size_t i = 0; i < sizeof got; ++i)
        if (gb[i] != wb[i]) offsets << QString::number(i);
    out << QStringLiteral("differing bytes at ") + offsets.join(',');
    // The leading newline starts the report on its own line after the message prefix QVERIFY2
    // adds.
    return QLatin1Char('\n') + out.join(QLatin1Char('\n'));
}

// One member as it goes into a record: the port for SataPort and the value for SegSize.
struct Member {
    int port;
    std::uint32_t segSize;
};

// The record as it should go out: zero everywhere but the given fields.
CreateRaidVol expectedRecord(int level, int option, std::uint32_t capacity,
                             const std::vector<Member>& members) {
    CreateRaidVol r;
    // The record is zeroed first. OptionValue, VolumeName, MemberRole, SataPage, SegBase, ArrayTag
    // and any unused slots are expected to be zero, and the byte-wise comparison also covers any
    // bytes between fields.
    std::memset(&r, 0, sizeof r);
    r.RaidLevel = static_cast<std::uint8_t>(level);
    r.ArrayOption = static_cast<std::uint8_t>(option);
    r.Capacity = capacity;
    r.MemberCount = static_cast<std::uint8_t>(members.size());
    // Members fill slots 0 upward in the given order. Callers list them in ascending port order,
    // the order createRequest and deleteRequest send them.
    for (std::size_t k = 0; k < members.size(); ++k) {
        r.SataPort[k] = static_cast<std::uint8_t>(members[k].port);
        r.SegSize[k] = members[k].segSize;
    }
    return r;
}

// An array whose deletion is planned: level, RaidBit and capacity matter.
void describeArray(Ctrl& c, int r, std::uint8_t level, std::uint8_t raidBit,
                   std::uint32_t capacity) {
    // Only these three fields are changed. Name and serial stay as Ctrl::array set them, and
    // spareOf copies them from here, so spareOf must run after the array exists.
    c.c.Raid[r].RaidLevel = level;
    c.c.Raid[r].RaidBit = raidBit;
    c.c.Raid[r].Capacity = capacity;
}

// A hot spare of array r recorded on page 0 or 1 of the disk: kind 3 with
// the array's serial and name.
void spareOf(Ctrl& c, int port, int page, int r) {
    // PortState 2 with kind 3 is the spare state these tests use. The index is set to 15, an index
    // that the membership rows show names no array, so a match can only come from serial and name.
    SataEntry& s = c.c.Sata[port];
    s.PortState = 2;
    if (page == 0) {
        s.Page0Kind = 3;
        s.Page0RaidIndex = 15;
        // Whole fields are copied, bytes after the text included. Delete matching compares every
        // byte, as the rows that change byte 20 of the serial or byte 40 of the name show.
        std::memcpy(s.Page0RaidSerial, c.c.Raid[r].SerialNum, 21);
        std::memcpy(s.Page0RaidName, c.c.Raid[r].ModelName, 41);
    } else {
        s.Page1Kind = 3;
        s.Page1RaidIndex = 15;
        std::memcpy(s.Page1RaidSerial, c.c.Raid[r].SerialNum, 21);
        std::memcpy(s.Page1RaidName, c.c.Raid[r].ModelName, 41);
    }
}

}  // namespace

class RaidPlanTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a device, the ports usableDisks must return in ascending order, and the level
    // names offered for that many usable disks.
    void levelsOffered_data() {
        QTest::addColumn<Ctrl>("device");
        QTest::addColumn<QList<int>>("usable");
        QTest::addColumn<QStringList>("levels");
        // Five disks get RAID 10 too, although countFits admits RAID 10 only at exactly four and
        // createRefused rejects a five-disk RAID 10: the offer is wider than what a create
        // accepts.
        const QStringList six = {"JBOD", "RAID 0", "RAID 1", "RAID 3", "RAID 5", "CLONE"};
        const QStringList all = {"JBOD",   "RAID 0",  "RAID 1", "RAID 3",
                                 "RAID 5", "RAID 10", "CLONE"};

        QTest::newRow("no disk") << Ctrl() << QList<int>{} << QStringList{};
        QTest::newRow("one free disk")
            << Ctrl().freeDisk(3, "A") << QList<int>{3} << QStringList{"JBOD"};
        QTest::newRow("two free disks")
            << Ctrl().freeDisk(0, "A").freeDisk(4, "B") << QList<int>{0, 4}
            << QStringList{"JBOD", "RAID 0", "RAID 1", "CLONE"};
        QTest::newRow("three free disks: no RAID 10")
            << Ctrl().freeDisk(0, "A").freeDisk(2, "B").freeDisk(4, "C") << QList<int>{0, 2, 4}
            << six;
        QTest::newRow("four free disks")
            << Ctrl().freeDisk(0, "A").freeDisk(1, "B").freeDisk(2, "C").freeDisk(3, "D")
            << QList<int>{0, 1, 2, 3} << all;
        QTest::newRow("five free disks")
            << Ctrl().freeDisk(0, "A").freeDisk(1, "B").freeDisk(2, "C").freeDisk(3, "D").freeDisk(
                   4, "E")
            << QList<int>{0, 1, 2, 3, 4} << all;
        // Segments left over from arrays that are gone: the disks are free
        // to use again.
        QTest::newRow("four disks holding segments, no array")
            << Ctrl().member(0, "A", 15).member(1, "B", 2).member(2, "C", 2).member(3, "D", 0)
            << QList<int>{0, 1, 2, 3} << all;
        // Ports 0 and 1 hold segments of array 1, which exists, so only the three free disks count
        // and RAID 10 is not offered.
        QTest::newRow("segments of an existing array are not usable") << Ctrl()
                                                                             .array(1, "Vol")
                                                                             .member(0, "A", 1)
                                                                             .member(1, "B", 1)
                                                                             .freeDisk(2, "C")
                                                                             .freeDisk(3, "D")
                                                                             .freeDisk(4, "E")
                                                                      << QList<int>{2, 3, 4} << six;
        // Port 1's segment names array 3, which does not exist, yet the port is not usable. Unlike
        // the row with no array at all, once some array exists a disk holding any segment is left
        // out, so only port 2 remains.
        QTest::newRow("a disk holding a stale segment beside an array")
            << Ctrl().array(0, "Vol").member(0, "A", 0).member(1, "B", 3).freeDisk(2, "C")
            << QList<int>{2} << QStringList{"JBOD"};
        Ctrl odd = Ctrl().freeDisk(0, "A").freeDisk(1, "B");
        // PortState 3 is a state the planner does not take as a disk, so port 1 drops out and one
        // disk is left.
        odd.c.Sata[1].PortState = 3;
        QTest::newRow("an unknown port state") << odd << QList<int>{0} << QStringList{"JBOD"};
    }
    void levelsOffered() {
        QFETCH(Ctrl, device);
        QFETCH(QList<int>, usable);
        QFETCH(QStringList, levels);
        const std::vector<int> ports = usableDisks(device.c);
        QCOMPARE(toList(ports), usable);
        // offeredLevels depends only on the count of usable disks, so feeding it ports.size() ties
        // the two checks of a row together.
        QCOMPARE(levelNames(offeredLevels(static_cast<int>(ports.size()))), levels);
    }

    void levelTable() {
        // The codes come in display order, not numeric order. Code 6 stands where "RAID 10" stands
        // in the name lists above.
        QCOMPARE(toList(offeredLevels(4)), QList<int>({2, 0, 1, 3, 5, 6, 4}));
        QCOMPARE(toList(offeredLevels(0)), QList<int>{});
        QCOMPARE(raidLevelName(kLevelRaid10), "RAID 10");
        QCOMPARE(raidLevelName(4), "CLONE");
        // A code without a level gives a null string rather than a placeholder name.
        QCOMPARE(raidLevelName(7), QString());
    }

    // One digit per disk count 0..5: 1 when the count makes the level.
    void countFits_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("fits");
        // Reading the digits by disk count: JBOD fits from one disk, RAID 1 only at two, RAID 3
        // and RAID 5 from three, and RAID 10 only at four.
        QTest::newRow("JBOD") << 2 << "011111";
        QTest::newRow("RAID 0") << 0 << "001111";
        QTest::newRow("RAID 1") << 1 << "001000";
        QTest::newRow("RAID 3") << 3 << "000111";
        QTest::newRow("RAID 5") << 5 << "000111";
        QTest::newRow("RAID 10") << kLevelRaid10 << "000010";
        QTest::newRow("CLONE") << 4 << "001111";
        QTest::newRow("unknown 7") << 7 << "000000";
        QTest::newRow("none") << -1 << "000000";
    }
    void countFits() {
        QFETCH(int, code);
        QFETCH(QString, fits);
        QString got;
        // Character n of the string is the answer for n disks, n running 0..5.
        for (int n = 0; n <= 5; ++n) got += QLatin1Char(mervix::countFits(code, n) ? '1' : '0');
        QCOMPARE(got, fits);
    }

    void membership_data() {
        QTest::addColumn<Ctrl>("device");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("array");
        // Arrays exist at indices 0, 2 and 4 only, so index 3 is empty and index 5 lies outside.
        const Ctrl arrays = Ctrl().array(0, "Zero").array(2, "Two").array(4, "Four");

        // A member is matched by the array index its segment records.
        QTest::newRow("member by index") << Ctrl(arrays).member(1, "A", 2) << 1 << 2;
        QTest::newRow("member of array 4") << Ctrl(arrays).member(1, "A", 4) << 1 << 4;
        QTest::newRow("member of an array that is gone")
            << Ctrl(arrays).member(1, "A", 3) << 1 << -1;
        QTest::newRow("index 5") << Ctrl(arrays).member(1, "A", 5) << 1 << -1;
        QTest::newRow("index 15") << Ctrl(arrays).member(1, "A", 15) << 1 << -1;
        // The index is set to 0, where an array exists, yet a free disk belongs to no array. The
        // index counts only for a member.
        Ctrl stale = Ctrl(arrays).freeDisk(1, "A");
        stale.c.Sata[1].Page0RaidIndex = 0;
        QTest::newRow("free disk naming an array") << stale << 1 << -1;
        // The spare's index argument is 0, but its serial is array 4's, and the answer is 4:
        // spares are matched by serial.
        QTest::newRow("spare by serial, not by index")
            << Ctrl(arrays).spare(3, "A", "AS4", 0) << 3 << 4;
        QTest::newRow("spare of no existing array, index of one")
            << Ctrl(arrays).spare(3, "A", "AS3", 2) << 3 << -1;
        // The spare's serial matches array 2, array 4, now given the same serial, and slot 1,
        // which holds no array. The lowest index with an existing array, 2, is expected.
        Ctrl twins = Ctrl(arrays).array(4, "Four", 3, 1, "AS2").spare(3, "A", "AS2");
        setText(twins.c.Raid[1].SerialNum, "AS2");  // no array at 1, same serial
        QTest::newRow("spare of the first existing match") << twins << 3 << 2;
        Ctrl tail = Ctrl(arrays).spare(3, "A", "AS0");
        // A byte after the terminator of "AS0" is changed and the spare still belongs to array 0.
        // diskArray compares serials as text, unlike deleteRequest, which compares every byte.
        tail.c.Sata[3].Page0RaidSerial[10] = 'x';
        QTest::newRow("spare serial compared as text") << tail << 3 << 0;
        // A serial of 21 bytes has no terminator inside its field. It must still match, so the
        // comparison stays within the field.
        const std::string full(21, 'Q');
        QTest::newRow("serial filling its field")
            << Ctrl().array(1, "Vol", 3, 1, full).spare(0, "A", full) << 0 << 1;
        // "AS" is a prefix of every array's serial here, but only a whole serial matches.
        QTest::newRow("prefix of a serial") << Ctrl(arrays).spare(3, "A", "AS") << 3 << -1;
        QTest::newRow("no disk") << Ctrl(arrays) << 2 << -1;
        // Ports outside 0..4 give -1 even when a member lies on the neighbouring port.
        QTest::newRow("port -1") << Ctrl(arrays).member(0, "A", 0) << -1 << -1;
        QTest::newRow("port 5") << Ctrl(arrays).member(4, "A", 0) << 5 << -1;
    }
    void membership() {
        QFETCH(Ctrl, device);
        QFETCH(int, port);
        QFETCH(int, array);
        QCOMPARE(diskArray(device.c, port), array);
    }

    // Sizes per port from 0, the chosen ports, and what each
    // member gives and the array holds.
    void capacity_data() {
        QTest::addColumn<QList<uint>>("sizes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("ports");
        QTest::addColumn<uint>("perDisk");
        QTest::addColumn<quint64>("capacity");
        const QList<uint> mixed = {1000, 2000, 20};

        // RAID 10 keeps half the members' room: min(1000, 1200) − 1 = 999, times 2 = 1998.
        QTest::newRow("RAID 10 of two sizes") << QList<uint>{1000, 1000, 1200, 1200} << kLevelRaid10
                                              << QList<int>{0, 1, 2, 3} << 999u << quint64(2 * 999);
        QTest::newRow("JBOD sums each disk")
            << mixed << 2 << QList<int>{0, 1, 2} << 19u << quint64(999 + 1999 + 19);
        QTest::newRow("RAID 0") << mixed << 0 << QList<int>{0, 1, 2} << 19u << quint64(19 * 3);
        QTest::newRow("RAID 5 with a small last disk")
            << mixed << 5 << QList<int>{0, 1, 2} << 19u << quint64(38);
        QTest::newRow("RAID 5 with a small first disk")
            << QList<uint>{20, 1000, 2000} << 5 << QList<int>{0, 1, 2} << 19u << quint64(38);
        // RAID 3 gives up one member: the smallest disk is 1000, so (4 − 1) × 999.
        QTest::newRow("RAID 3 of four") << QList<uint>{2500, 1000, 1500, 2000} << 3
                                        << QList<int>{0, 1, 2, 3} << 999u << quint64(999 * 3);
        // A disk of 33 units gives 32 per member, so two members hold 64.
        QTest::newRow("RAID 0 with a disk of 33 units")
            << QList<uint>{1000, 33} << 0 << QList<int>{0, 1} << 32u << quint64(64);
        QTest::newRow("RAID 1") << QList<uint>{800, 500} << 1 << QList<int>{0, 1} << 499u
                                << quint64(499);
        QTest::newRow("CLONE") << QList<uint>{500, 800} << 4 << QList<int>{0, 1} << 499u
                               << quint64(499);
        // Only ports 1 and 3 are chosen: min(600, 700) − 1 = 599, times 2 = 1198. The small disks
        // on the other ports do not lower it.
        QTest::newRow("only the chosen disks count")
            << QList<uint>{10, 600, 10, 700, 10} << 0 << QList<int>{1, 3} << 599u << quint64(1198);
        // Ports are given as {3, 1}. The order does not change the sum 699 + 599.
        QTest::newRow("JBOD of the chosen disks") << QList<uint>{10, 600, 10, 700, 10} << 2
                                                  << QList<int>{3, 1} << 599u << quint64(699 + 599);
        // A size of 0 gives 0 per member rather than wrapping below zero, and the array then holds
        // nothing.
        QTest::newRow("a disk of size 0 has no room")
            << QList<uint>{1000, 0, 1000} << 5 << QList<int>{0, 1, 2} << 0u << quint64(0);
        QTest::newRow("JBOD adds nothing for a disk of size 0")
            << QList<uint>{1000, 0} << 2 << QList<int>{0, 1} << 0u << quint64(999);
        QTest::newRow("no disk chosen") << mixed << 0 << QList<int>{} << 0u << quint64(0);
        QTest::newRow("RAID 5 of none") << mixed << 5 << QList<int>{} << 0u << quint64(0);
        // 0xFFFFFFEF × 5 needs more than 32 bits. plannedCapacity must carry it, while
        // createRefused shows that a create of that size is refused.
        QTest::newRow("beyond 32 bits")
            << QList<uint>{0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFF0, 0xFFFFFFF0} << 0
            << QList<int>{0, 1, 2, 3, 4} << 0xFFFFFFEFu << quint64(0xFFFFFFEFull * 5);
        // perDisk is 0x80000000 − 1 = 0x7FFFFFFF, the smaller disk less one, even though JBOD sums
        // each disk separately.
        QTest::newRow("JBOD beyond 32 bits")
            << QList<uint>{0xFFFFFFF0, 0x80000000} << 2 << QList<int>{0, 1} << 0x7FFFFFFFu
            << quint64(0xFFFFFFEFull + 0x7FFFFFFF);
    }
    void capacity() {
        QFETCH(QList<uint>, sizes);
        QFETCH(int, code);
        QFETCH(QList<int>, ports);
        QFETCH(uint, perDisk);
        QFETCH(quint64, capacity);
        const Ctrl c = freeDisks(sizes);
        // perDiskSize is checked for every level, JBOD included, where it is not what each member
        // gives.
        QCOMPARE(perDiskSize(c.c, toVector(ports)), perDisk);
        QCOMPARE(quint64(plannedCapacity(c.c, code, toVector(ports))), capacity);
    }

    // The record goes out with the disks in ascending port order; SegSize is
    // listed per member in that order.
    void createRecord_data() {
        QTest::addColumn<QList<uint>>("sizes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("ports");
        QTest::addColumn<int>("sentLevel");
        QTest::addColumn<uint>("capacity");
        QTest::addColumn<QList<int>>("members");
        QTest::addColumn<QList<uint>>("segSizes");

        // RAID 10 goes out as level 1 with four members. min(1200, 1000) − 1 = 999 per member and
        // 2 × 999 = 1998 in all, with ports sorted from {3, 0, 2, 1}.
        QTest::newRow("RAID 10 goes as level 1 with four members")
            << QList<uint>{1200, 1000, 1200, 1000} << kLevelRaid10 << QList<int>{3, 0, 2, 1} << 1
            << 1998u << QList<int>{0, 1, 2, 3} << QList<uint>{999, 999, 999, 999};
        // Ports 4, 0 and 2 go out as 0, 2, 4. Each member takes its whole disk less one: 999, 19,
        // 1999, totalling 3017.
        QTest::newRow("JBOD takes each disk whole")
            << QList<uint>{1000, kNoDisk, 20, kNoDisk, 2000} << 2 << QList<int>{4, 0, 2} << 2
            << uint(999 + 19 + 1999) << QList<int>{0, 2, 4} << QList<uint>{999, 19, 1999};
        QTest::newRow("JBOD of one disk") << QList<uint>{kNoDisk, 64} << 2 << QList<int>{1} << 2
                                          << 63u << QList<int>{1} << QList<uint>{63};
        QTest::newRow("RAID 5 with a small disk")
            << QList<uint>{1000, 2000, 20} << 5 << QList<int>{2, 1, 0} << 5 << 38u
            << QList<int>{0, 1, 2} << QList<uint>{19, 19, 19};
        QTest::newRow("RAID 3 of five")
            << QList<uint>{300, 400, 500, 600, 700} << 3 << QList<int>{4, 3, 2, 1, 0} << 3
            << uint(299 * 4) << QList<int>{0, 1, 2, 3, 4} << QList<uint>{299, 299, 299, 299, 299};
        QTest::newRow("RAID 1") << QList<uint>{kNoDisk, kNoDisk, 800, 500} << 1 << QList<int>{3, 2}
                                << 1 << 499u << QList<int>{2, 3} << QList<uint>{499, 499};
        QTest::newRow("CLONE") << QList<uint>{900, 700} << 4 << QList<int>{1, 0} << 4 << 699u
                               << QList<int>{0, 1} << QList<uint>{699, 699};
        // The repeated port 2 is counted once, leaving members 0 and 2: min(100, 300) − 1 = 99
        // each, 198 in all. Port 1 is not chosen, so its 200 plays no part.
        QTest::newRow("RAID 0, a port given twice")
            << QList<uint>{100, 200, 300} << 0 << QList<int>{2, 0, 2} << 0 << 198u
            << QList<int>{0, 2} << QList<uint>{99, 99};
        // 0x7FFFFFFF + 0x80000000 = 0xFFFFFFFF, the largest value the 32-bit Capacity holds. One
        // unit more is refused (see createRefused).
        QTest::newRow("JBOD filling the 32-bit capacity")
            << QList<uint>{0x80000000, 0x80000001} << 2 << QList<int>{0, 1} << 2 << 0xFFFFFFFFu
            << QList<int>{0, 1} << QList<uint>{0x7FFFFFFF, 0x80000000};
    }
    void createRecord() {
        QFETCH(QList<uint>, sizes);
        QFETCH(int, code);
        QFETCH(QList<int>, ports);
        QFETCH(int, sentLevel);
        QFETCH(uint, capacity);
        QFETCH(QList<int>, members);
        QFETCH(QList<uint>, segSizes);
        // The rows must list as many sizes as members, or the pairing loop below would index past
        // segSizes.
        QCOMPARE(members.size(), segSizes.size());

        const std::optional<CreateRaidVol> got =
            createRequest(freeDisks(sizes).c, code, toVector(ports));
        QVERIFY(got.has_value());
        std::vector<Member> expected;
        for (int k = 0; k < members.size(); ++k) expected.push_back({members[k], segSizes[k]});
        // A create record carries ArrayOption 0 and an all-zero name. Any name is added later
        // through setVolumeName.
        const QString diff = recordDiff(*got, expectedRecord(sentLevel, 0, capacity, expected));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void createRefused_data() {
        QTest::addColumn<QList<uint>>("sizes");
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("ports");
        const QList<uint> five = {1000, 1000, 1000, 1000, 1000};

        QTest::newRow("JBOD of none") << five << 2 << QList<int>{};
        QTest::newRow("RAID 0 of one") << five << 0 << QList<int>{0};
        QTest::newRow("RAID 1 of three") << five << 1 << QList<int>{0, 1, 2};
        // Once the repeat is dropped one disk is left, which RAID 1 does not fit.
        QTest::newRow("RAID 1 of one port given twice") << five << 1 << QList<int>{3, 3};
        QTest::newRow("RAID 3 of two") << five << 3 << QList<int>{0, 1};
        QTest::newRow("RAID 5 of two") << five << 5 << QList<int>{0, 1};
        QTest::newRow("RAID 10 of three") << five << kLevelRaid10 << QList<int>{0, 1, 2};
        QTest::newRow("RAID 10 of five") << five << kLevelRaid10 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("CLONE of one") << five << 4 << QList<int>{1};
        QTest::newRow("unknown level") << five << 7 << QList<int>{0, 1};
        // A disk of size 0 makes capacity() give 0 but makes a create refused.
        QTest::newRow("a disk of size 0") << QList<uint>{1000, 0, 1000} << 0 << QList<int>{0, 1, 2};
        QTest::newRow("JBOD with a disk of size 0")
            << QList<uint>{1000, 0} << 2 << QList<int>{0, 1};
        QTest::newRow("an empty port") << QList<uint>{1000, kNoDisk} << 4 << QList<int>{0, 1};
        // One unit less one leaves 0 per member, so RAID 1 is refused.
        QTest::newRow("a disk of one unit") << QList<uint>{1000, 1} << 1 << QList<int>{0, 1};
        QTest::newRow("port 5") << five << 0 << QList<int>{0, 5};
        QTest::newRow("port -1") << five << 0 << QList<int>{-1, 0};
        // 0x80000000 per member times 2 is 2^32, one more than the 32-bit Capacity holds.
        QTest::newRow("RAID 0 beyond 32 bits")
            << QList<uint>{0x80000001, 0x80000001} << 0 << QList<int>{0, 1};
        QTest::newRow("JBOD beyond 32 bits")
            << QList<uint>{0x80000001, 0x80000001} << 2 << QList<int>{0, 1};
    }
    void createRefused() {
        QFETCH(QList<uint>, sizes);
        QFETCH(int, code);
        QFETCH(QList<int>, ports);
        QVERIFY(!createRequest(freeDisks(sizes).c, code, toVector(ports)).has_value());
    }

    // A disk that holds an array's segments never becomes a member of a
    // new array, whatever the caller asks.
    void createRefusesDisksOfAnArray() {
        Ctrl c = deleteFixture();  // ports 0, 1 and 3 hold arrays 1 and 3
        // deleteFixture gives no sizes. Setting them all leaves array membership as the only
        // reason to refuse.
        for (SataEntry& s : c.c.Sata) s.DiskSize = 1000;
        // Port 0 holds a segment of array 3 and port 1 one of array 1.
        QVERIFY(!createRequest(c.c, 0, {0, 1}).has_value());
        // Port 3 holds a segment of array 1, so even a one-disk JBOD is refused.
        QVERIFY(!createRequest(c.c, 2, {3}).has_value());
        c.noArray(1).noArray(3);  // with the arrays gone the same disks may
        // With no array left, the old segments no longer block the disks, as in the levelsOffered
        // row with segments and no array.
        QVERIFY(createRequest(c.c, 0, {0, 1}).has_value());
    }

    // Array 1 (RAID 5, RaidBit 1, 4000 units): members on ports 1 and 3 and
    // a spare on page 0 of port 2. Array 3 (RAID 1, RaidBit 0, 777 units):
    // member on port 0 and a spare on page 1 of port 3. Port 4: a spare that
    // names array 1's serial under another name.
    void deleteRecords() {
        const Ctrl c = deleteFixture();
        // The arrays are asked as {3, 1}, but the records come back by ascending array index:
        // array 1 first.
        const auto got = deleteRequest(c.c, {3, 1});
        QVERIFY(got.has_value());
        QCOMPARE(got->size(), std::size_t(2));
        // Array 1's record: level 5, ArrayOption from its RaidBit 1, Capacity 0, and every member
        // and matching spare with SegSize equal to the array's 4000. Port 2, its spare, is in it;
        // port 4, whose spare has another name, is not.
        const CreateRaidVol one = expectedRecord(5, 1, 0, {{1, 4000}, {2, 4000}, {3, 4000}});
        // Array 3's record has its member on port 0 and the page 1 spare on port 3, each with 777.
        const CreateRaidVol three = expectedRecord(1, 0, 0, {{0, 777}, {3, 777}});
        QString diff = recordDiff((*got)[0], one);
        QVERIFY2(diff.isEmpty(), qPrintable("array 1:" + diff));
        diff = recordDiff((*got)[1], three);
        QVERIFY2(diff.isEmpty(), qPrintable("array 3:" + diff));

        // The same array named twice is deleted once.
        const auto twice = deleteRequest(c.c, {1, 1});
        QVERIFY(twice.has_value());
        QCOMPARE(twice->size(), std::size_t(1));
        diff = recordDiff(twice->front(), one);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void deleteRefused_data() {
        QTest::addColumn<QList<int>>("arrays");
        // One missing or out-of-range index refuses the whole request, even beside a valid one.
        QTest::newRow("no array at 2") << QList<int>{1, 2};
        QTest::newRow("index 5") << QList<int>{3, 5};
        QTest::newRow("index -1") << QList<int>{-1, 1};
        // The fixture has no array at index 0.
        QTest::newRow("only a missing array") << QList<int>{0};
    }
    void deleteRefused() {
        QFETCH(QList<int>, arrays);
        QVERIFY(!deleteRequest(deleteFixture().c, toVector(arrays)).has_value());
    }

    // Port 4 of the fixture in one state or another: is it among the
    // members of array 1's delete record?
    void deleteMembership_data() {
        QTest::addColumn<Ctrl>("device");
        QTest::addColumn<bool>("member");
        // Port 4 is unplugged first, so each row below sets its state from nothing.
        const Ctrl base = deleteFixture().unplug(4);

        QTest::newRow("holding a segment") << Ctrl(base).member(4, "E", 1) << true;
        // A segment counts only for the array it names.
        QTest::newRow("holding a segment of array 3") << Ctrl(base).member(4, "E", 3) << false;
        // A free disk that records index 1 is no member of array 1.
        Ctrl stale = Ctrl(base).freeDisk(4, "E");
        stale.c.Sata[4].Page0RaidIndex = 1;
        QTest::newRow("free disk naming the array") << stale << false;
        Ctrl spare0 = Ctrl(base).freeDisk(4, "E");
        spareOf(spare0, 4, 0, 1);
        QTest::newRow("spare on page 0") << spare0 << true;
        Ctrl spare1 = Ctrl(base).freeDisk(4, "E");
        spareOf(spare1, 4, 1, 1);
        QTest::newRow("spare on page 1") << spare1 << true;
        Ctrl name = spare0;
        setText(name.c.Sata[4].Page0RaidName, "Another");
        // The serial alone is not enough: the name must match too.
        QTest::newRow("spare under another name") << name << false;
        Ctrl name1 = spare1;
        // Byte 40 is the last of the 41-byte name field, and it too is compared.
        name1.c.Sata[4].Page1RaidName[40] = 'x';
        QTest::newRow("page 1 spare, name differs in its last byte") << name1 << false;
        Ctrl serial = spare0;
        setText(serial.c.Sata[4].Page0RaidSerial, "AS3");
        QTest::newRow("spare of another serial") << serial << false;
        // Equal as text, but the controller's bytes after the text differ.
        Ctrl tail = spare0;
        // diskArray ignores such a tail ("spare serial compared as text"), but the delete record
        // does not take this disk.
        tail.c.Sata[4].Page0RaidSerial[20] = 'x';
        QTest::newRow("serial differs after its end") << tail << false;
        Ctrl kind = spare0;
        kind.c.Sata[4].Page0Kind = 2;
        // Kind 2 is not the spare kind, so matching serial and name on page 0 are not enough.
        QTest::newRow("page 0 names the array but is no spare") << kind << false;
        // Page 1 is a spare, but the array's serial and name are on page 0.
        Ctrl crossed = spare0;
        // The spare kind and the matching serial and name must sit on the same page.
        crossed.c.Sata[4].Page0Kind = 2;
        crossed.c.Sata[4].Page1Kind = 3;
        QTest::newRow("page 1 spare with page 0's fields") << crossed << false;
    }
    void deleteMembership() {
        QFETCH(Ctrl, device);
        QFETCH(bool, member);
        const auto got = deleteRequest(device.c, {1});
        QVERIFY(got.has_value());
        QCOMPARE(got->size(), std::size_t(1));
        std::vector<Member> members = {{1, 4000}, {2, 4000}, {3, 4000}};
        // Port 4 is the highest port, so when it is a member it comes last in the record.
        if (member) members.push_back({4, 4000});
        const QString diff = recordDiff(got->front(), expectedRecord(5, 1, 0, members));
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // The command line's names of the levels, and the words that name none.
    void levelCodes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        // Names are matched without regard to case or the space between "RAID" and its number.
        QTest::newRow("RAID 10 as shown") << QStringLiteral("RAID 10") << int(kLevelRaid10);
        QTest::newRow("raid10 typed") << QStringLiteral("raid10") << int(kLevelRaid10);
        QTest::newRow("a bare number") << QStringLiteral("5") << 5;
        QTest::newRow("jbod") << QStringLiteral("jbod") << 2;
        QTest::newRow("Clone") << QStringLiteral("Clone") << 4;
        QTest::newRow("RAID 0") << QStringLiteral("RAID0") << 0;
        QTest::newRow("RAID 7") << QStringLiteral("RAID7") << -1;
        // A bare number is read as a RAID level, so "2" is RAID 2, which does not exist, and not
        // JBOD's code 2.
        QTest::newRow("RAID 2") << QStringLiteral("2") << -1;
        QTest::newRow("empty") << QString() << -1;
        QTest::newRow("RAID alone") << QStringLiteral("raid") << -1;
    }
    void levelCodes() {
        QFETCH(QString, name);
        QFETCH(int, code);
        QCOMPARE(levelCode(name), code);
    }

    // Every refusal names its reason, and a request that is made has none.
    void createRefusalReasons_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QList<int>>("ports");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fits") << 0 << QList<int>{2, 4} << QString();
        QTest::newRow("unknown level") << 7 << QList<int>{2, 4} << "no such RAID level";
        QTest::newRow("RAID 1 of three")
            << 1 << QList<int>{2, 3, 4} << "the number of disks does not fit the level";
        QTest::newRow("a member of an array")
            << 0 << QList<int>{1, 2} << "a chosen disk is not free";
        // RAID 0 fits three disks, so the empty port 0 is what refuses this row.
        QTest::newRow("an empty port") << 0 << QList<int>{2, 4, 0} << "a chosen port holds no disk";
        QTest::newRow("port 5") << 0 << QList<int>{2, 5} << "a disk port is out of range";
    }
    void createRefusalReasons() {
        QFETCH(int, code);
        QFETCH(QList<int>, ports);
        QFETCH(QString, reason);
        // Port 0, array 3's member, is unplugged and port 2 becomes a free disk, leaving ports 2
        // and 4 free while port 1 stays a member of array 1.
        Ctrl c = spareFixture();
        c.unplug(0).freeDisk(2, "C");
        // The size is set again after freeDisk, so port 2 has room whatever freeDisk left in
        // DiskSize.
        c.c.Sata[2].DiskSize = 1000;
        const char* why = createRefusal(c.c, code, toVector(ports));
        // For the "fits" row why is null, and QString::fromLatin1 turns that into a null string
        // equal to QString().
        QCOMPARE(QString::fromLatin1(why), reason);
        // A refusal reason and a created request never go together: createRequest succeeds exactly
        // when createRefusal gives null.
        QCOMPARE(createRequest(c.c, code, toVector(ports)).has_value(), why == nullptr);
    }

    void volumeNames_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("taken");
        // The name field is 32 bytes and needs room for a terminator, so at most 31 bytes are
        // taken.
        QTest::newRow("plain") << QByteArray("Backup") << true;
        QTest::newRow("31 bytes") << QByteArray(31, 'x') << true;
        QTest::newRow("32 bytes leave no end") << QByteArray(32, 'x') << false;
        QTest::newRow("a control character") << QByteArray("Back\nup") << false;
        QTest::newRow("not ASCII") << QByteArray("Sicherung\xc3\xa4") << false;
        // An empty name is taken and leaves the field all zero.
        QTest::newRow("empty: the controller names it") << QByteArray() << true;
    }
    void volumeNames() {
        QFETCH(QByteArray, name);
        QFETCH(bool, taken);
        CreateRaidVol r;
        // The record is filled with 0x55 so that any byte setVolumeName writes shows. A refused
        // name must leave every byte as it was.
        std::memset(&r, 0x55, sizeof r);
        const CreateRaidVol before = r;
        QCOMPARE(setVolumeName(r, name), taken);
        if (!taken) {
            QVERIFY(std::memcmp(&r, &before, sizeof r) == 0);
            return;
        }
        // The name is copied and the rest of the 32-byte field is zero-filled: "Backup" is
        // followed by 26 zero bytes.
        QCOMPARE(QByteArray(r.VolumeName, 32), name + QByteArray(32 - name.size(), '\0'));
        // Nothing beside the name field changed.
        QVERIFY(std::memcmp(&r, &before, offsetof(CreateRaidVol, VolumeName)) == 0);
        // MemberCount also keeps its value.
        QCOMPARE(r.MemberCount, before.MemberCount);
    }

    // A spare is added from a free disk's whole room and removed from the
    // page that holds the spare of exactly that array.
    void spareRequests_data() {
        QTest::addColumn<bool>("add");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("array");
        QTest::addColumn<QString>("reason");  // empty: a request is made
        // Port 4 is the only free disk in spareFixture, and array 1 exists.
        QTest::newRow("add a free disk") << true << 4 << 1 << QString();
        QTest::newRow("add a member") << true << 1 << 1 << "the disk is not free";
        // Port 2 already holds array 1's spare, so it is no longer free.
        QTest::newRow("add a spare again") << true << 2 << 1 << "the disk is not free";
        QTest::newRow("add to no array") << true << 4 << 0 << "no such array";
        QTest::newRow("add on port 5") << true << 5 << 1 << "the disk port is out of range";
        QTest::newRow("remove the spare of page 0") << false << 2 << 1 << QString();
        // Port 3 holds array 3's spare on page 1, so removal works from that page.
        QTest::newRow("remove the spare of page 1") << false << 3 << 3 << QString();
        QTest::newRow("remove from the wrong array")
            << false << 2 << 3 << "the disk is no spare of that array";
        QTest::newRow("remove a free disk")
            << false << 4 << 1 << "the disk is no spare of that array";
        QTest::newRow("remove a member") << false << 1 << 1 << "the disk is no spare of that array";
    }
    void spareRequests() {
        QFETCH(bool, add);
        QFETCH(int, port);
        QFETCH(int, array);
        QFETCH(QString, reason);
        const Ctrl c = spareFixture();
        // why is set only when no request is made; it is read only then.
        const char* why = nullptr;
        const auto got = spareRequest(c.c, port, array, add, &why);
        QCOMPARE(got.has_value(), reason.isEmpty());
        if (!got) {
            QCOMPARE(QString::fromLatin1(why), reason);
            return;
        }
        QCOMPARE(int(got->SataPort), port);
        QCOMPARE(int(got->ArrayOption), 0);
        const SataEntry& s = c.c.Sata[port];
        if (add) {
            // An added spare takes the disk from unit 0 with its size less one, 999 here.
            QCOMPARE(int(got->SataPage), 0);
            QCOMPARE(uint(got->SegBase), 0u);
            QCOMPARE(uint(got->SegSize), uint(s.DiskSize) - 1);
        } else {
            // In spareFixture port 2's spare is on page 0 and port 3's on page 1, so removal must
            // pick the page of that array's spare.
            const int page = port == 3 ? 1 : 0;
            QCOMPARE(int(got->SataPage), page);
            // Removal copies the page's extent: base is element 0 and size element 1, so port 3
            // gives base 500 and size 400.
            QCOMPARE(uint(got->SegBase), uint(page ? s.Page1Extent[0] : s.Page0Extent[0]));
            QCOMPARE(uint(got->SegSize), uint(page ? s.Page1Extent[1] : s.Page0Extent[1]));
        }
    }

private:
    // deleteFixture with sizes and spare extents: free disk on port 4.
    static Ctrl spareFixture() {
        Ctrl c = deleteFixture();
        c.freeDisk(4, "E");
        // Every port gets 1000 units, so an added spare expects a SegSize of 999.
        for (SataEntry& s : c.c.Sata) s.DiskSize = 1000;
        // The two spares get different extents, so a removal request shows which page it was taken
        // from.
        c.c.Sata[2].Page0Extent[0] = 0;
        c.c.Sata[2].Page0Extent[1] = 900;
        c.c.Sata[3].Page1Extent[0] = 500;
        c.c.Sata[3].Page1Extent[1] = 400;
        return c;
    }

    static Ctrl deleteFixture() {
        Ctrl c;
        c.array(1, "Vol One").array(3, "Vol Three");
        describeArray(c, 1, 5, 1, 4000);
        describeArray(c, 3, 1, 0, 777);
        // Port 3 is both a member of array 1 and, through spareOf below on page 1, array 3's
        // spare.
        c.member(0, "A", 3).member(1, "B", 1).freeDisk(2, "C").member(3, "D", 1).freeDisk(4, "E");
        spareOf(c, 2, 0, 1);
        spareOf(c, 3, 1, 3);
        spareOf(c, 4, 0, 1);
        // Port 4 keeps array 1's serial under another name, so it is not taken into array 1's
        // delete record.
        setText(c.c.Sata[4].Page0RaidName, "Another");
        return c;
    }
};

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(RaidPlanTest)
#include "raid_plan_test.moc"
