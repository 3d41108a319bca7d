#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "app/instance_lock.h"

using mervix::InstanceLock;

class InstanceTest : public QObject {
    Q_OBJECT

private slots:
    void lockPath() {
        QTemporaryDir dir;
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
        QCOMPARE(QString::fromStdString(InstanceLock::path()),
                 dir.path() + "/DEDAZIDIVORADUZEVI.lock");
        qputenv("XDG_RUNTIME_DIR", "relative/dir");
        QVERIFY(
            QString::fromStdString(InstanceLock::path()).startsWith("/tmp/DEDAZIDIVORADUZEVI-"));
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(
            QString::fromStdString(InstanceLock::path()).startsWith("/tmp/DEDAZIDIVORADUZEVI-"));
    }

    void oneHolderAtATime() {
        QTemporaryDir dir;
        qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
        {
            InstanceLock first;
            QCOMPARE(first.acquire(), InstanceLock::Result::Acquired);
            InstanceLock second;
            QCOMPARE(second.acquire(), InstanceLock::Result::HeldElsewhere);
        }
        InstanceLock again;  // released with its holder
        QCOMPARE(again.acquire(), InstanceLock::Result::Acquired);
    }

    void secondInstanceExitsAtOnce() {
        QTemporaryDir dir;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The real library may be complete: keep it off this machine's disks.
        env.insert("VOLKIT_DRIVES", dir.filePath("no-drive"));

        // Without a holder the program starts and keeps running.
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(MERVIX_BINARY, {});
        QVERIFY(first.waitForStarted());
        QVERIFY2(!first.waitForFinished(1500), "the first instance must stay");

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(MERVIX_BINARY, {});
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QCOMPARE(second.readAllStandardError(), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        first.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "instance_test.moc"
