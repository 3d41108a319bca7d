// The event log's lines and file: what survives a restart, what is
// skipped, how copies are named, how failures stay silent, and that appends
// racing a Save or a Clear leave only whole lines.
#include "core/event_log.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "core/log_line.h"
#include "records.h"

using namespace mervix;

// Registers LogEntry so that QFETCH can carry it as a data column.
Q_DECLARE_METATYPE(LogEntry)

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // True only if the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Entries as printable text, so that a failed comparison shows them.
QStringList show(const std::vector<LogEntry>& entries) {
    QStringList out;
    for (const LogEntry& e : entries) out << entryText(e);
    return out;
}
QStringList entriesOf(const LogLines& lines) {
    std::vector<LogEntry> out;
    // at(i) decodes each stored line, so this shows what the log would hand back to a reader.
    for (std::size_t i = 0; i < lines.size(); ++i) out.push_back(lines.at(i));
    return show(out);
}

QStringList namesIn(const QString& folder) {
    // Hidden and system entries are included so that no stray file escapes the counts.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                  QDir::Hidden);
}

const LogEntry kPlain{"Device 1", "2026/03/07 09:05", "WARNING",
                      "Disk(SER2): Hard drive is unplugged;Mirror RAID degraded"};

// The entry written by the racing appender, with a comma and a line break
// so that escaping is at work, and long enough to take a while to copy.
LogEntry numbered(int i) {
    // info starts with "entry N," so that numberOf can read N back: entry 42 gives "entry 42,
    // then", CR LF, "a break " and 200 x.
    return {"Device 1", "2026/03/07 09:05", "Information",
            QStringLiteral("entry %1, then\r\na break ").arg(i) + QString(200, QChar('x'))};
}

int numberOf(const LogEntry& e) {
    const qsizetype space = e.info.indexOf(',');
    bool ok = false;
    // The digits lie between offset 6, just after "entry ", and the first comma; the whole entry
    // must then equal numbered(n), so a torn or altered line gives -1.
    const int n = e.info.mid(6, space - 6).toInt(&ok);
    return ok && e == numbered(n) ? n : -1;
}

}  // namespace

class EventLogTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString folder_;  // an empty folder for each test function
    int folders_ = 0;

private slots:
    void init() {
        // init() runs before each test function and each data row, so the counter gives every run
        // its own new folder inside the one temporary directory.
        folder_ = dir_.filePath(QString::number(++folders_));
        QVERIFY(QDir().mkpath(folder_));
    }

    void roundTrip_data() {
        QTest::addColumn<LogEntry>("entry");
        QTest::newRow("plain") << kPlain;
        QTest::newRow("commas") << LogEntry{"Device, 1", "2026/03/07, 09:05", "Info,", ",a,,b,"};
        QTest::newRow("line breaks")
            << LogEntry{"Device 1", "t", "WARNING", "one\r\ntwo\nthree\rfour\n"};
        QTest::newRow("percent") << LogEntry{"50%", "%", "%%", "100% done %d %"};
        QTest::newRow("escapes as text") << LogEntry{"%2C", "%25", "%0D%0a", "a%2Cb%0A%"};
        QTest::newRow("CJK") << LogEntry{"设备 1", "2026/03/07 09:05", "信息",
                                         "磁盘(序列1): 硬盘已插入;阵列 正常"};
        QTest::newRow("empty fields") << LogEntry{"", "2026/03/07 09:05", "", ""};
        QTest::newRow("all empty") << LogEntry{"", "", "", ""};
        QTest::newRow("only commas") << LogEntry{",", ",,", ",,,", ","};
        QTest::newRow("long") << LogEntry{"Device 1", "t", "Information",
                                          QString(3000, QChar(u'é')) + "," + QString(3000, 'z')};
    }
    void roundTrip() {
        QFETCH(LogEntry, entry);
        // Whatever the entry holds, the encoded line has exactly three commas, no empty piece and
        // no raw CR or LF.
        const QByteArray line = encodeLogLine(entry);
        // Any reader of the file sees one line of four fields.
        QVERIFY(!line.contains('\r') && !line.contains('\n'));
        // No empty piece after splitting: an empty field is written as a lone "%", as
        // linesWrittenWithCrlf shows.
        QVERIFY(!line.split(',').contains(QByteArray()));
        QCOMPARE(line.count(','), 3);
        const std::optional<LogEntry> decoded = decodeLogLine(line);
        QVERIFY(decoded);
        QCOMPARE(*decoded, entry);

        // The same entry then goes through the file, followed by kPlain, to show that the line end
        // separates them.
        EventLog log(folder_ + "/log");
        QVERIFY(log.append(entry).written);
        QVERIFY(log.append(kPlain).written);
        QCOMPARE(entriesOf(log.load()), show({entry, kPlain}));
    }

    // The exact bytes: CRLF line ends, escapes, a lone "%" for an empty field.
    void linesWrittenWithCrlf() {
        EventLog log(folder_ + "/log");
        log.append(kPlain);
        log.append({"Device 2", "", "Information", "a,b%\r\n"});
        // "a,b%" plus CR LF encodes as a%2Cb%25%0D%0A, and the empty time field as a lone "%".
        QCOMPARE(readAll(log.path()),
                 QByteArray("Device 1,2026/03/07 09:05,WARNING,Disk(SER2): Hard drive is "
                            "unplugged;Mirror RAID degraded\r\n"
                            "Device 2,%,Information,a%2Cb%25%0D%0A\r\n"));
    }

    // Files written before the escaping: split at commas, empty pieces
    // dropped, "%" not followed by an escape kept as it is.
    void oldLinesLoad() {
        const QString path = folder_ + "/log";
        // Line two ends in LF only, line three has empty pieces at both ends and in the middle,
        // and the last line has no line end; all of them load.
        QVERIFY(writeAll(path,
                         "Device 1,2025/01/02 03:04,Information,Disk(SER1): Hard drive inserted\r\n"
                         "Device 2,2025/01/02 03:05,WARNING,Mirror RAID deleted\n"
                         ",Device 3,,2025/01/02 03:06,Information,,Trio RAID created,\r\n"
                         "Device 4,2025/01/02 03:07,Information,100% sure %\r\n"
                         "设备 5,2025/01/02 03:08,信息,阵列 已创建"));
        const QStringList expected = show({
            {"Device 1", "2025/01/02 03:04", "Information", "Disk(SER1): Hard drive inserted"},
            {"Device 2", "2025/01/02 03:05", "WARNING", "Mirror RAID deleted"},
            {"Device 3", "2025/01/02 03:06", "Information", "Trio RAID created"},
            {"Device 4", "2025/01/02 03:07", "Information", "100% sure %"},
            {"设备 5", "2025/01/02 03:08", "信息", "阵列 已创建"},
        });
        QCOMPARE(entriesOf(EventLog(path).load()), expected);
    }

    void malformedLinesSkipped() {
        const QString path = folder_ + "/log";
        const QByteArray first = encodeLogLine(kPlain);
        const QByteArray last = "Device 9,2025/01/02 03:04,Information," + QByteArray(5000, 'L');
        // Only the encoded first line and the 5000-byte last one survive: lines whose non-empty
        // pieces number three or five, blank lines and ",,,," are all skipped.
        QVERIFY(writeAll(path, first + "\r\n" +
                                   "Device 1,2025/01/02 03:04,Information\r\n"
                                   "Device 1,2025/01/02 03:04,Information,a,b\r\n"
                                   "\r\n"
                                   "\n"
                                   ",,,,\r\n"
                                   "Device 1,,2025/01/02 03:04,\r\n"
                                   "Device 1,%,%\r\n" +
                                   last + "\r\n"));
        const LogLines lines = EventLog(path).load();
        QCOMPARE(lines.size(), 2u);
        QCOMPARE(lines.at(0), kPlain);
        QCOMPARE(lines.at(1).info, QString(5000, 'L'));
        // line(1) gives the raw bytes as read, without the line end.
        QCOMPARE(lines.line(1), QByteArrayView(last));
    }

    // Entries appended after a file was loaded read back like loaded ones.
    void logLinesAppend() {
        // A file without a final line end still yields its last line.
        LogLines lines = LogLines::fromFile(encodeLogLine(kPlain));  // no line end
        const LogEntry added{"Device 2", "", "Information", "x,y"};
        lines.append(added);
        QCOMPARE(lines.size(), 2u);
        QCOMPARE(lines.at(0), kPlain);
        QCOMPARE(lines.at(1), added);
        // Appended entries are kept encoded, just like lines read from a file.
        QCOMPARE(lines.line(1), QByteArrayView(encodeLogLine(added)));
        lines.clear();
        QVERIFY(lines.empty());
    }

    void loadFailuresGiveNoEntries_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no file") << "missing";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("unreadable") << "unreadable";
    }
    void loadFailuresGiveNoEntries() {
        QFETCH(QString, kind);
        QString path = folder_ + "/log";
        if (kind == "folder") QVERIFY(QDir().mkpath(path));
        if (kind == "unreadable") {
            if (geteuid() == 0) QSKIP("file modes do not restrict root");
            QVERIFY(writeAll(path, encodeLogLine(kPlain) + "\r\n"));
            // With write permission only, the file exists but cannot be opened for reading.
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }
        QVERIFY(EventLog(path).load().empty());
    }

    void appendFailuresAreSilent_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("parent is a file") << "file";
        QTest::newRow("path is a folder") << "folder";
        QTest::newRow("read-only folder") << "readonly";
    }
    void appendFailuresAreSilent() {
        QFETCH(QString, kind);
        QString path = folder_ + "/sub/log";
        if (kind == "file") QVERIFY(writeAll(folder_ + "/sub", "x"));
        if (kind == "folder") QVERIFY(QDir().mkpath(path));
        if (kind == "readonly") {
            if (geteuid() == 0) QSKIP("file modes do not restrict root");
            QVERIFY(QDir().mkpath(folder_ + "/sub"));
            QVERIFY(QFile::setPermissions(folder_ + "/sub",
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        // Each variant keeps append from writing: a missing folder, a file where the folder should
        // be, a folder at the log path, or a folder without write permission.
        EventLog log(path);
        log.clear();
        // The earlier clear() moved the epoch to 1, and a failed append still reports it.
        const EventLog::Appended a = log.append(kPlain);
        QVERIFY(!a.written);
        QCOMPARE(a.epoch, 1u);
        QVERIFY(!QFileInfo(path).isFile());
        // append must not create the missing folder.
        if (kind == "missing") QVERIFY(!QFileInfo::exists(folder_ + "/sub"));
        if (kind == "readonly")
            QFile::setPermissions(folder_ + "/sub", QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
    }

    void createFolderMakesParents() {
        // append never creates folders; createFolder makes the whole chain, after which append
        // succeeds.
        EventLog log(folder_ + "/a/b/DedazidIvorAduzevi/log");
        QVERIFY(!log.append(kPlain).written);
        QVERIFY(log.createFolder());
        QVERIFY(log.append(kPlain).written);
        QCOMPARE(entriesOf(log.load()), show({kPlain}));

        QVERIFY(writeAll(folder_ + "/plain", "x"));
        // A plain file in the middle of the path makes createFolder fail.
        QVERIFY(!EventLog(folder_ + "/plain/sub/log").createFolder());
    }

    void defaultPathFollowsXdg_data() {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<QString>("path");
        // Only an absolute XDG_DATA_HOME is used; a relative or empty one falls back to
        // ~/.local/share, as the XDG base directory rules say.
        const QString home = QDir::homePath() + "/.local/share/DedazidIvorAduzevi/log";
        QTest::newRow("absolute") << QByteArray("/srv/data") << "/srv/data/DedazidIvorAduzevi/log";
        QTest::newRow("relative") << QByteArray("data") << home;
        QTest::newRow("empty") << QByteArray("") << home;
    }
    void defaultPathFollowsXdg() {
        QFETCH(QByteArray, xdg);
        QFETCH(QString, path);
        // Both the value and whether it was set are saved, so the environment is restored exactly
        // for later tests.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", xdg);
        const QString got = EventLog::defaultPath();
        if (had)
            qputenv("XDG_DATA_HOME", saved);
        else
            qunsetenv("XDG_DATA_HOME");
        QCOMPARE(got, path);
    }

    void clearThenAppendRecreates() {
        EventLog log(folder_ + "/log");
        // Epochs start at 0; clear() returns the new epoch and removes the file.
        QCOMPARE(log.append(kPlain).epoch, 0u);
        QCOMPARE(log.clear(), 1u);
        QCOMPARE(log.epoch(), 1u);
        QVERIFY(!QFileInfo::exists(log.path()));
        QVERIFY(log.load().empty());

        const LogEntry next{"Device 2", "2026/03/07 09:06", "Information", "Pair RAID created"};
        const EventLog::Appended a = log.append(next);
        QVERIFY(a.written);
        QCOMPARE(a.epoch, 1u);
        QCOMPARE(entriesOf(log.load()), show({next}));
        // Clearing with no file still starts a new epoch.
        log.clear();
        // Two clears with no file move the epoch from 1 to 2 and then to 3.
        QCOMPARE(log.clear(), 3u);
    }

    void saveCopyNamesInTurn() {
        EventLog log(folder_ + "/log");
        log.append(kPlain);
        log.append({"Device 2", "", "Information", "a,b"});
        const QByteArray bytes = readAll(log.path());
        const QString target = folder_ + "/saved";
        QVERIFY(QDir().mkpath(target));
        const QString base = target + "/DedazidIvorAduzeviLog";
        // Copies are named DedazidIvorAduzeviLog in the target and then get (1), (2) and so on; a
        // trailing slash on the folder changes nothing.
        QCOMPARE(log.saveCopy(target), base);
        QCOMPARE(log.saveCopy(target + "/"), base + "(1)");
        QCOMPARE(log.saveCopy(target), base + "(2)");
        for (const QString& p : {base, base + "(1)", base + "(2)"}) QCOMPARE(readAll(p), bytes);
        QCOMPARE(namesIn(target).size(), 3);
    }

    // Whatever holds a name keeps it and its content; the copy takes the
    // first free name.
    void saveCopyNeverOverwrites_data() {
        QTest::addColumn<QStringList>("taken");  // "file:NAME", "folder:NAME", "link:NAME"
        QTest::addColumn<QString>("name");
        QTest::newRow("file") << QStringList{"file:DedazidIvorAduzeviLog"}
                              << "DedazidIvorAduzeviLog(1)";
        QTest::newRow("folder") << QStringList{"folder:DedazidIvorAduzeviLog"}
                                << "DedazidIvorAduzeviLog(1)";
        QTest::newRow("dangling link")
            << QStringList{"link:DedazidIvorAduzeviLog"} << "DedazidIvorAduzeviLog(1)";
        QTest::newRow("base and (1)")
            << QStringList{"file:DedazidIvorAduzeviLog", "folder:DedazidIvorAduzeviLog(1)"}
            << "DedazidIvorAduzeviLog(2)";
        QTest::newRow("(1) taken, base free")
            << QStringList{"file:DedazidIvorAduzeviLog(1)"} << "DedazidIvorAduzeviLog";
    }
    void saveCopyNeverOverwrites() {
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        EventLog log(folder_ + "/log");
        log.append(kPlain);
        const QString target = folder_ + "/saved";
        QVERIFY(QDir().mkpath(target));
        for (const QString& t : taken) {
            // Splits "kind:NAME" into the kind and the path inside the target.
            const QString kind = t.section(':', 0, 0), path = target + "/" + t.section(':', 1);
            if (kind == "file") QVERIFY(writeAll(path, "keep"));
            if (kind == "folder") QVERIFY(QDir().mkpath(path + "/inside"));
            if (kind == "link") QVERIFY(QFile::link(folder_ + "/nowhere", path));
        }
        // Even a dangling link counts as taken, while a free base name is used although (1)
        // exists.
        QCOMPARE(log.saveCopy(target), target + "/" + name);
        QCOMPARE(readAll(target + "/" + name), readAll(log.path()));
        for (const QString& t : taken) {
            const QString kind = t.section(':', 0, 0), path = target + "/" + t.section(':', 1);
            if (kind == "file") QCOMPARE(readAll(path), QByteArray("keep"));
            if (kind == "folder") QCOMPARE(namesIn(path), QStringList{"inside"});
            if (kind == "link") QVERIFY(QFileInfo(path).isSymLink());
        }
        // Writing the copy must not create the link's target through the link.
        QVERIFY(!QFileInfo::exists(folder_ + "/nowhere"));
        QCOMPARE(namesIn(target).size(), taken.size() + 1);
    }

    void saveCopyWithoutLogCreatesNothing() {
        EventLog log(folder_ + "/log");
        const QString target = folder_ + "/saved";
        QVERIFY(QDir().mkpath(target));
        // With no log file, or right after a clear, saveCopy returns an empty path and creates
        // nothing; a missing or empty target also gives an empty path and is not created.
        QCOMPARE(log.saveCopy(target), QString());
        log.append(kPlain);
        log.clear();
        QCOMPARE(log.saveCopy(target), QString());
        QVERIFY(namesIn(target).isEmpty());

        log.append(kPlain);
        QCOMPARE(log.saveCopy(folder_ + "/missing"), QString());
        QVERIFY(!QFileInfo::exists(folder_ + "/missing"));
        QCOMPARE(log.saveCopy(QString()), QString());
    }

    // One thread appends while another saves copies and clears. Each copy
    // and the final file hold whole lines only: a run of consecutive
    // appends of one epoch. Every line written under the final epoch is in
    // the final file, and nothing else is.
    void appendsRacingSaveAndClear() {
        EventLog log(folder_ + "/log");
        // In steps of four appends: a Save or Clear starts halfway through
        // each step, and the appender waits for the previous one to end
        // before its next step, so every operation meets appends in flight.
        constexpr int kStep = 4, kSteps = 1500, kAppends = kStep * kSteps;
        // One result per append, so each line's epoch can be checked after the run.
        std::vector<EventLog::Appended> results(kAppends);
        std::atomic<int> appended{0}, operations{0};
        const auto waitFor = [](const std::atomic<int>& n, int at_least) {
            while (n.load() < at_least) std::this_thread::yield();
        };
        std::thread appender([&] {
            for (int i = 0; i < kAppends; ++i) {
                results[i] = log.append(numbered(i));
                appended.store(i + 1);
                // After appends 4, 8, 12 and so on, the appender waits for the previous step's
                // operation: after append 8 it waits until operations is at least 1, so it is
                // never more than one step ahead.
                if ((i + 1) % kStep == 0) waitFor(operations, (i + 1) / kStep - 1);
            }
        });
        QStringList copies;
        int clears = 0;
        std::thread user([&] {
            for (int k = 0; k < kSteps; ++k) {
                waitFor(appended, kStep * k + kStep / 2);
                // Every third step (k = 2, 5, 8, ...) clears; the others save into a folder of
                // their own, so copy names never clash across steps.
                if (k % 3 == 2) {
                    log.clear();
                    ++clears;
                } else {
                    const QString target = folder_ + "/copies/" + QString::number(k);
                    QDir().mkpath(target);
                    const QString copy = log.saveCopy(target);
                    // An empty result, as right after a clear with no file, is not kept.
                    if (!copy.isEmpty()) copies << copy;
                }
                operations.store(k + 1);
            }
        });
        appender.join();
        user.join();
        QVERIFY(clears > 0);
        QVERIFY(!copies.isEmpty());
        // No append may fail, even while the file is being copied or removed.
        for (const EventLog::Appended& a : results) QVERIFY(a.written);

        // The numbers in a file's lines; -1 marks a line that is not one
        // whole appended entry.
        const auto numbersIn = [](const QByteArray& bytes) {
            std::vector<int> out;
            // A file that does not end in CRLF has a torn last line, which counts as -1.
            if (!bytes.isEmpty() && !bytes.endsWith("\r\n")) out.push_back(-1);
            for (const QByteArray& line : bytes.split('\n')) {
                if (line.isEmpty()) continue;
                const std::optional<LogEntry> e =
                    line.endsWith('\r') ? decodeLogLine(line) : std::nullopt;
                out.push_back(e ? numberOf(*e) : -1);
            }
            return out;
        };
        for (const QString& copy : copies) {
            const std::vector<int> numbers = numbersIn(readAll(copy));
            QVERIFY2(!numbers.empty(), qPrintable(copy));
            for (std::size_t i = 0; i < numbers.size(); ++i) {
                QVERIFY2(numbers[i] >= 0, qPrintable(copy));
                // Each copy holds consecutive numbers, all stamped with the epoch of its first
                // line.
                QVERIFY2(i == 0 || numbers[i] == numbers[i - 1] + 1, qPrintable(copy));
                QCOMPARE(results[numbers[i]].epoch, results[numbers[0]].epoch);
            }
        }
        std::vector<int> expected;
        // The final file must hold exactly the appends stamped with the final epoch, in order.
        for (int i = 0; i < kAppends; ++i)
            if (results[i].written && results[i].epoch == log.epoch()) expected.push_back(i);
        QCOMPARE(numbersIn(readAll(log.path())), expected);
    }
};

QTEST_GUILESS_MAIN(EventLogTest)
#include "event_log_test.moc"
