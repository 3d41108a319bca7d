/*
 * Runs one emulator daemon for the tests and talks to it through files in its mount. start first
 * launches it over loop devices and keeps that run only if every path it printed is a block
 * device; otherwise it stops it and relaunches over plain files. launch waits up to 20 s for the
 * daemon's drives line and adds its stderr to why_ on failure. status and control read and write
 * files inside mount_, and stop ends the process and detaches a mount still left.
 */
#include "daemon.h"

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <algorithm>
#include <csignal>

#include "support.h"

namespace mervix::e2e {

namespace {

// The fifth field of a mountinfo line is the mount point, compared as an exact string.
bool mounted(const QString& point) {
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : info.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() > 4 && QString::fromUtf8(f[4]) == point) return true;
    }
    return false;
}

bool isBlockDevice(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 && S_ISBLK(st.st_mode);
}

}  // namespace

bool canRun(QString& why) {
    if (::geteuid() != 0)
        why = QStringLiteral("not root");
    else if (::access("/dev/fuse", R_OK | W_OK) != 0)
        why = QStringLiteral("/dev/fuse is missing");
    return why.isEmpty();
}

QByteArray completeLine(const QByteArray& out, const char* prefix) {
    // Only text up to the last newline is searched, so a line still being written, such as
    // "VOLKIT_DRIVES=/dev/lo", is not yet matched.
    const QList<QByteArray> lines = out.left(out.lastIndexOf('\n') + 1).split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith(prefix)) return line;
    return {};
}

void endProcess(QProcess& p, int graceMs) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(graceMs)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

void dieWithParent(QProcess& p) {
    // Runs in the child before exec, so the death signal belongs to the daemon itself.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

bool Daemon::start() {
    if (launch(QStringLiteral("loop"), true)) {
        const QStringList entries = drives_.split(QLatin1Char(':'));
        // An empty drives text splits into one empty entry, which is no block device and so falls
        // back to files.
        if (std::all_of(entries.begin(), entries.end(), isBlockDevice)) return true;
        // Ends the loop run and frees its mount before the same process_ is reused.
        stop();
    }
    return launch(QStringLiteral("files"), false);
}

QJsonObject Daemon::status() const {
    QFile f(mount_ + QStringLiteral("/status"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QString Daemon::control(const QByteArray& command) const {
    QFile f(mount_ + QStringLiteral("/control"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return QStringLiteral("open");
    const qint64 n = f.write(command);
    f.close();
    if (n != command.size()) return QStringLiteral("write failed");
    // The verdict is read from a fresh open after the command's write is closed.
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("reopen");
    return QString::fromUtf8(f.readLine()).trimmed();
}

void Daemon::stop() {
    endProcess(process_, 20000);
    if (!mount_.isEmpty() && mounted(mount_))
        ::umount2(mount_.toLocal8Bit().constData(), MNT_DETACH);
}

bool Daemon::launch(const QString& name, bool loop) {
    const QString state = folder_ + QLatin1Char('/') + name + QStringLiteral("-state");
    // Set before starting, so stop can still clear this mount when the launch fails.
    mount_ = folder_ + QLatin1Char('/') + name + QStringLiteral("-mnt");
    QDir().mkpath(state);
    QDir().mkpath(mount_);
    QStringList args{QStringLiteral("--state"), state, QStringLiteral("--mount"), mount_,
                     QStringLiteral("--sample")};
    if (loop) args << QStringLiteral("--loop");
    dieWithParent(process_);
    process_.start(QStringLiteral(VOLKIT_EMU_BIN), args);
    QElapsedTimer t;
    t.start();
    QByteArray out;
    while (t.elapsed() < 20000 && process_.state() != QProcess::NotRunning) {
        process_.waitForReadyRead(200);
        out += process_.readAllStandardOutput();
        if (const QByteArray line = completeLine(out, "VOLKIT_DRIVES="); !line.isNull()) {
            // Skips the 14 characters of "VOLKIT_DRIVES=".
            drives_ = QString::fromLocal8Bit(line.mid(14));
            return true;
        }
    }
    // Appended, so a failed loop run and a failed files run both show in why().
    why_ += QStringLiteral("[%1] %2 ")
                .arg(name, QString::fromLocal8Bit(process_.readAllStandardError()).trimmed());
    return false;
}

QJsonObject portOf(const QJsonObject& status, int port) {
    // A port past the array's end gives an undefined value and so an empty object.
    return status[QStringLiteral("ports")].toArray().at(port).toObject();
}

QString controllerText(const QJsonValue& text, int width) {
    return text.toString().left(width).trimmed();
}

bool runMainThread(StartupOptions options, const std::function<void(MainThread&)>& during) {
    return testing::runMainThread(
        std::move(options),
        [&](MainThread& main) {
            // Closing every window ends the UI loop; after 90 s the watchdog ends it instead.
            during(main);
            testing::closeAllWindows();
        },
        90000);
}

}  // namespace mervix::e2e
