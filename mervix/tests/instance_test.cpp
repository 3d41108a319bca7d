// One instance per user, found the same way whatever the environment holds,
// and a second start that brings the running window forward.
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "app/instance_lock.h"
#include "screens/main_form.h"
#include "support.h"

using mervix::InstanceLock;
using namespace mervix;

namespace {

// The environment of a child, with XDG_RUNTIME_DIR as the row asks: a
// folder, "-" for none at all.
QProcessEnvironment childEnvironment(const QString& runtime, const QString& scratch) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("XDG_RUNTIME_DIR");
    if (runtime != "-") env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The real library may be complete: keep it off this machine's disks.
    env.insert("VOLKIT_DRIVES", scratch + "/no-drive");
    env.insert("XDG_DATA_HOME", scratch + "/data");
    return env;
}

// The rows' environments: the variable set, unset, or naming a folder the
// user cannot write; each start must find the same lock.
void environmentRows() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("both with the variable") << "scratch"
                                            << "scratch";
    QTest::newRow("first with it, second without") << "scratch"
                                                   << "-";
    QTest::newRow("first without, second with another") << "-"
                                                        << "scratch";
    QTest::newRow("second with an unwritable one") << "scratch"
                                                   << "/proc";
}

QString runtimeFor(const QString& row, const QTemporaryDir& dir) {
    return row == "scratch" ? dir.path() : row;
}

// The lock is the user's one lock: when the user's own program runs, these
// tests cannot hold it.
bool lockIsFree() {
    InstanceLock probe;
    return probe.acquire() == InstanceLock::Result::Acquired;
}

}  // namespace

class InstanceTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { testing::closeAllWindows(); }

    void lockPathIgnoresTheEnvironment_data() {
        QTest::addColumn<QByteArray>("runtime");
        QTest::newRow("a private folder") << QByteArray("private");
        QTest::newRow("a relative folder") << QByteArray("relative/dir");
        QTest::newRow("an unwritable folder") << QByteArray("/proc");
        QTest::newRow("unset") << QByteArray();
    }
    void lockPathIgnoresTheEnvironment() {
        QFETCH(QByteArray, runtime);
        QTemporaryDir dir;
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const std::string reference = InstanceLock::path();
        if (runtime == "private")
            qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
        else if (!runtime.isEmpty())
            qputenv("XDG_RUNTIME_DIR", runtime);
        const std::string path = InstanceLock::path();
        const std::string socket = InstanceLock::socketPath();
        const std::string folder = InstanceLock::folder();
        qputenv("XDG_RUNTIME_DIR", saved);
        QVERIFY(!reference.empty());
        QCOMPARE(path, reference);
        QCOMPARE(socket, folder + "/DEDAZIDIVORADUZEVI.sock");
        QCOMPARE(path, folder + "/DEDAZIDIVORADUZEVI.lock");
        // A folder only this user reaches.
        struct stat st {};
        QCOMPARE(lstat(folder.c_str(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, getuid());
        QCOMPARE(st.st_mode & 077, 0u);
    }

    void oneHolderAtATime() {
        if (!lockIsFree()) QSKIP("the user's program holds the lock");
        {
            InstanceLock first;
            QCOMPARE(first.acquire(), InstanceLock::Result::Acquired);
            InstanceLock second;
            QCOMPARE(second.acquire(), InstanceLock::Result::HeldElsewhere);
        }
        InstanceLock again;  // released with its holder
        QCOMPARE(again.acquire(), InstanceLock::Result::Acquired);
    }

    // Another user could take the lock or answer on the socket in a folder
    // it can reach: such a folder is refused, never used.
    void refusesAFolderOthersCanReach() {
        const std::string folder = InstanceLock::folder();
        const std::string fallback = "/tmp/mervix-" + std::to_string(getuid());
        if (folder != fallback) QSKIP("the user's folder is the runtime folder here");
        if (!lockIsFree()) QSKIP("the user's program holds the lock");
        QCOMPARE(chmod(fallback.c_str(), 0755), 0);
        const std::string refused = InstanceLock::folder();
        InstanceLock lock;
        const InstanceLock::Result result = lock.acquire();
        QCOMPARE(chmod(fallback.c_str(), 0700), 0);
        QCOMPARE(refused, std::string());
        QCOMPARE(result, InstanceLock::Result::Unavailable);
        QCOMPARE(InstanceLock::folder(), fallback);
    }

    // Two starts of the program: the second ends at once with 0 and says
    // nothing, the first goes on, whatever each one's environment holds.
    void secondInstanceExitsAtOnce_data() { environmentRows(); }
    void secondInstanceExitsAtOnce() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        if (!lockIsFree()) QSKIP("the user's program holds the lock");
        QTemporaryDir dir;
        QProcess one;
        one.setProcessEnvironment(childEnvironment(runtimeFor(first, dir), dir.path()));
        one.start(MERVIX_BINARY, {});
        QVERIFY(one.waitForStarted());
        QVERIFY2(!one.waitForFinished(1500), "the first instance must stay");
        QVERIFY(!lockIsFree());

        QProcess two;
        two.setProcessEnvironment(childEnvironment(runtimeFor(second, dir), dir.path()));
        two.start(MERVIX_BINARY, {});
        QVERIFY(two.waitForFinished(5000));
        QCOMPARE(two.exitStatus(), QProcess::NormalExit);
        QCOMPARE(two.exitCode(), 0);
        QCOMPARE(two.readAllStandardOutput(), QByteArray());
        QCOMPARE(two.readAllStandardError(), QByteArray());
        QCOMPARE(one.state(), QProcess::Running);

        one.kill();
        one.waitForFinished();
    }

    // The running instance's window hidden (as in the tray): a second start
    // brings it back, then ends with 0.
    void secondInstanceShowsTheHiddenWindow_data() { environmentRows(); }
    void secondInstanceShowsTheHiddenWindow() {
        QFETCH(QString, second);
        InstanceLock lock;
        if (lock.acquire() != InstanceLock::Result::Acquired)
            QSKIP("the user's program holds the lock");
        QTemporaryDir dir;
        ApiBinding api(testing::fakeLibrary("full").toStdString());
        StartupOptions options;
        options.api = &api;
        options.langId = 0x0409;
        options.instanceSocket = QString::fromStdString(InstanceLock::socketPath());
        bool hidden = false, shown = false, ended = false;
        int exitCode = -1;
        const bool loopEnded = testing::runMainThread(
            options,
            [&](MainThread& main) {
                MainForm* form = main.mainForm();
                if (!form) return;
                form->hide();
                hidden = !form->isVisible();
                QProcess two;
                two.setProcessEnvironment(childEnvironment(runtimeFor(second, dir), dir.path()));
                two.start(MERVIX_BINARY, {});
                shown = QTest::qWaitFor([&] { return form->isVisible(); }, 5000);
                ended = QTest::qWaitFor([&] { return two.state() == QProcess::NotRunning; }, 5000);
                exitCode = two.exitCode();
                if (two.state() != QProcess::NotRunning) {
                    two.kill();
                    two.waitForFinished();
                }
                form->quit();
            },
            20000);
        QVERIFY(loopEnded);
        QVERIFY(hidden);
        QVERIFY2(shown, "the second start did not bring the window back");
        QVERIFY(ended);
        QCOMPARE(exitCode, 0);
    }
};

QTEST_MAIN(InstanceTest)
#include "instance_test.moc"
