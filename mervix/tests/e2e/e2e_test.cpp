// mervix against the emulator daemon, over the production library: a disk
// pulled from the sample enclosure (a RAID 1 on ports 0 and 1, a spare on
// port 2, a free disk on port 3) must reach the Log page, the log file and,
// when the array is left degraded or broken, a warning box two seconds
// later; and the real binary must log it the same way. Needs root and
// /dev/fuse, as the daemon does.
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <mutex>

#include "core/log_line.h"
#include "daemon.h"
#include "screens/log_page.h"
#include "screens/main_form.h"
#include "support.h"

using namespace mervix;
using namespace mervix::e2e;

namespace {

constexpr char kUnplugged[] = "Hard drive removed";

// The array a disk belonged to, looked up again by its serial in a later
// state; empty when it is gone.
QJsonObject arrayOfDisk(const QJsonObject& before, const QJsonObject& after, int port) {
    const int index =
        portOf(before, port)[QStringLiteral("pages")].toArray().at(0)[QStringLiteral("raid")].toInt(
            99);
    const QJsonArray was = before[QStringLiteral("arrays")].toArray();
    if (index < 0 || index >= was.size() || !was.at(index).isObject()) return {};
    const QString serial = was.at(index)[QStringLiteral("serial")].toString();
    for (const QJsonValue a : after[QStringLiteral("arrays")].toArray())
        if (a.isObject() && a[QStringLiteral("serial")].toString() == serial) return a.toObject();
    return {};
}

// The information text of a pulled disk: its serial and the unplug text, and
// when its array is still there but degraded or broken, the array's name and
// that state.
QString removalText(const QJsonObject& before, const QJsonObject& after, int port) {
    QString text = QStringLiteral("Disk(") +
                   controllerText(portOf(before, port)[QStringLiteral("serial")], 20) +
                   QStringLiteral("): ") + QLatin1String(kUnplugged);
    const QJsonObject array = arrayOfDisk(before, after, port);
    const int status = array[QStringLiteral("status")].toInt(-1);
    if (status == 0 || status == 1)
        text += QLatin1Char(';') + controllerText(array[QStringLiteral("name")], 40) +
                QLatin1Char(' ') +
                (status == 1 ? QStringLiteral("RAID degraded") : QStringLiteral("RAID broken"));
    return text;
}

// The time field: "%d/%02d/%02d %02d:%02d" of a local time within [from, to].
bool timeWithin(const QString& text, const QDateTime& from, const QDateTime& to) {
    static const QRegularExpression shape(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}$"));
    if (!shape.match(text).hasMatch()) return false;
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy/MM/dd HH:mm"));
    QDateTime start = from;
    start.setTime(QTime(from.time().hour(), from.time().minute()));
    return t.isValid() && t >= start && t <= to;
}

QList<LogEntry> fileEntries(const QString& path) {
    QList<LogEntry> entries;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return entries;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (auto e = decodeLogLine(line)) entries.append(*e);
    return entries;
}

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        testing::closeAllWindows();
        ::unsetenv("VOLKIT_DRIVES");
    }

    // The spare of the sample takes over a pulled member at once and the
    // array rebuilds: the removal is logged plainly, without a box. Without
    // the spare the array is left degraded, and with both members gone it is
    // broken: the text names the array and a warning box follows.
    void pulledDiskReachesLogAndBox_data() {
        QTest::addColumn<QByteArray>("beforeStart");  // control text before the first pass
        QTest::addColumn<QByteArray>("pull");
        QTest::addColumn<QList<int>>("ports");  // the pulled members, in port order
        QTest::addColumn<int>("arrayStatus");   // what the enclosure reports then
        QTest::addColumn<bool>("box");
        QTest::newRow("spare takes over")
            << QByteArray() << QByteArray("unplug 1\n") << QList<int>{1} << 2 << false;
        QTest::newRow("no spare: degraded")
            << QByteArray("unplug 2\n") << QByteArray("unplug 1\n") << QList<int>{1} << 1 << true;
        QTest::newRow("no spare, both members: broken")
            << QByteArray("unplug 2\n") << QByteArray("unplug 1\nunplug 0\n") << QList<int>{0, 1}
            << 0 << true;
    }
    void pulledDiskReachesLogAndBox() {
        REQUIRE_FUSE();
        QFETCH(QByteArray, beforeStart);
        QFETCH(QByteArray, pull);
        QFETCH(QList<int>, ports);
        QFETCH(int, arrayStatus);
        QFETCH(bool, box);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Daemon daemon(dir.path());
        QVERIFY2(daemon.start(), qPrintable(daemon.why()));
        if (!beforeStart.isEmpty()) QCOMPARE(daemon.control(beforeStart), "ok");
        ::setenv("VOLKIT_DRIVES", daemon.drives().toLocal8Bit().constData(), 1);

        ApiBinding api(VOLKIT_LIBRARY);
        StartupOptions options;
        options.api = &api;
        options.langId = 0x0409;
        options.refreshPeriodMs = 500;
        options.logPath = dir.filePath(QStringLiteral("log/log"));

        QStringList texts;
        QList<LogEntry> rows, lines;
        QStringList numbers, boxTitles, boxTexts, boxButtons;
        QDateTime pulledAt, rowsAt;
        qint64 boxAfterMs = -1;
        int rowsAtFirstPass = -1, rowsAtEnd = -1, status = -1;
        const bool ended = runMainThread(options, [&](MainThread& main) {
            MainForm* form = main.mainForm();
            QVERIFY(form && form->layoutRoot() && form->logPage());
            auto* none = form->layoutRoot()->findChild<QWidget*>(QStringLiteral("p1lb3"));
            QVERIFY(none);
            QTRY_VERIFY_WITH_TIMEOUT(form->snapshot()->deviceCount == 1 && none->isHidden(), 20000);
            LogModel& model = form->logPage()->model();
            rowsAtFirstPass = model.rowCount();

            const QJsonObject before = daemon.status();
            {
                // No pass is inside the library while the disks change, so
                // no pass reads half of the change.
                std::lock_guard<std::mutex> hold(*api.lock());
                pulledAt = QDateTime::currentDateTime();
                QCOMPARE(daemon.control(pull), "ok");
            }
            const QJsonObject after = daemon.status();
            status = arrayOfDisk(before, after, ports[0])[QStringLiteral("status")].toInt(-1);
            for (int port : ports) texts.append(removalText(before, after, port));

            QElapsedTimer sinceRows;
            QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() >= ports.size(), 10000);
            sinceRows.start();
            rowsAt = QDateTime::currentDateTime();
            for (int i = 0; i < model.rowCount(); ++i) {
                rows.append(model.entry(i));
                numbers.append(model.index(i, LogModel::Number).data().toString());
            }
            lines = fileEntries(options.logPath);

            // The boxes are due 2 s after the rows; wait well past that.
            while (sinceRows.elapsed() < 4000 && testing::openBoxes().size() < ports.size())
                QTest::qWait(10);
            boxAfterMs = testing::openBoxes().isEmpty() ? -1 : sinceRows.elapsed();
            if (!box) QTest::qWait(std::max(0, 4000 - static_cast<int>(sinceRows.elapsed())));
            for (MsgBox* b : testing::openBoxes()) {
                boxTitles.append(b->findChild<QLabel*>(QStringLiteral("title"))->text());
                boxTexts.append(b->findChild<QLabel*>(QStringLiteral("content"))->text());
                boxButtons.append(b->findChild<QPushButton*>(QStringLiteral("btn_no"))->text());
            }
            rowsAtEnd = model.rowCount();
        });
        QVERIFY(ended);
        QCOMPARE(rowsAtFirstPass, 0);  // taking the device is not an event
        QVERIFY2(status == arrayStatus,
                 qPrintable(QStringLiteral("the enclosure reports array status %1").arg(status)));

        // One warning row per pulled disk, and nothing more while we waited.
        QCOMPARE(rows.size(), ports.size());
        QCOMPARE(rowsAtEnd, ports.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(numbers[i], QString::number(i + 1));
            QCOMPARE(rows[i].device, "Device 1");
            QVERIFY2(timeWithin(rows[i].time, pulledAt, rowsAt), qPrintable(rows[i].time));
            QCOMPARE(rows[i].type, "WARNING");
            QCOMPARE(rows[i].info, texts[i]);
            QCOMPARE(texts[i].contains(QLatin1Char(';')), box);
        }
        QCOMPARE(lines, rows);

        if (!box) {
            QCOMPARE(boxAfterMs, -1);
            return;
        }
        QVERIFY2(boxAfterMs != -1, "no box within 4 s of the row");
        QVERIFY2(boxAfterMs >= 1500, qPrintable(QString::number(boxAfterMs)));
        QCOMPARE(boxTexts.size(), texts.size());
        boxTexts.sort();
        texts.sort();
        QCOMPARE(boxTexts, texts);
        QCOMPARE(boxTitles, QStringList(texts.size(), QStringLiteral("WARNING")));
        QCOMPARE(boxButtons, QStringList(texts.size(), QStringLiteral("Confirm")));
    }

    // The program as a user runs it, with its 8 s period and its log under
    // XDG_DATA_HOME.
    void binaryLogsThePulledDisk() {
        REQUIRE_FUSE();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Daemon daemon(dir.path());
        QVERIFY2(daemon.start(), qPrintable(daemon.why()));
        const QString run = dir.filePath(QStringLiteral("run"));
        const QString data = dir.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(run) && QDir().mkpath(data));
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcess mervix;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("VOLKIT_DRIVES"), daemon.drives());
        // The library's trace tells when the first pass is over.
        env.insert(QStringLiteral("VOLKIT_TRACE"), QStringLiteral("1"));
        mervix.setProcessEnvironment(env);
        dieWithParent(mervix);
        struct End {
            QProcess& p;
            ~End() { endProcess(p, 5000); }
        } end{mervix};
        mervix.start(QStringLiteral(MERVIX_BINARY), {});
        QVERIFY2(mervix.waitForStarted(), qPrintable(mervix.errorString()));

        QByteArray out, exit;
        QElapsedTimer t;
        t.start();
        while (exit.isNull() && t.elapsed() < 20000 && mervix.state() == QProcess::Running) {
            mervix.waitForReadyRead(200);
            out += mervix.readAllStandardOutput();
            exit = completeLine(out, "InitAllController exit");
        }
        QVERIFY2(
            exit == "InitAllController exit (controller=1)",
            qPrintable(QString::fromLocal8Bit(out.right(400) + mervix.readAllStandardError())));

        // The next pass is 8 s away: the change falls between two passes.
        const QJsonObject before = daemon.status();
        const QDateTime pulledAt = QDateTime::currentDateTime();
        QCOMPARE(daemon.control("unplug 1\n"), "ok");
        const QString text = removalText(before, daemon.status(), 1);

        const QString path = data + QStringLiteral("/DedazidIvorAduzevi/log");
        QList<LogEntry> lines;
        t.restart();
        while (lines.isEmpty() && t.elapsed() < 25000 && mervix.state() == QProcess::Running) {
            QTest::qWait(200);
            mervix.readAllStandardOutput();  // keeps the pipe from filling
            lines = fileEntries(path);
        }
        QCOMPARE(mervix.state(), QProcess::Running);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].device, "Device 1");
        QVERIFY2(timeWithin(lines[0].time, pulledAt, QDateTime::currentDateTime()),
                 qPrintable(lines[0].time));
        QCOMPARE(lines[0].type, "WARNING");
        QCOMPARE(lines[0].info, text);
    }
};

QTEST_MAIN(EndToEndTest)
#include "e2e_test.moc"
