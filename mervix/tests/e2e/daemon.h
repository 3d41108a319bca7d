// What the end-to-end tests share: one volkit-emu daemon on the sample
// enclosure, its status and control files, and a run of the program's
// start-up against it. The daemon needs root and /dev/fuse.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTest>
#include <functional>

#include "app/main_thread.h"

namespace mervix::e2e {

// False, with the reason, when the daemon cannot run here.
bool canRun(QString& why);

// The first whole line of out that starts with prefix; null when none yet.
QByteArray completeLine(const QByteArray& out, const char* prefix);

// Ends a child with SIGTERM, then SIGKILL when it lingers.
void endProcess(QProcess& p, int graceMs);

// A child that gets SIGTERM when the test process dies, so a crashed or
// timed-out run leaves no daemon holding a mount.
void dieWithParent(QProcess& p);

// One volkit-emu on the sample enclosure, over loop devices when they can be
// made, else over the mount folder's files. Stopped, and its mount cleared,
// on every path.
class Daemon {
public:
    explicit Daemon(const QString& folder) : folder_(folder) {}
    ~Daemon() { stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // True once the daemon printed its drives; why() says what went wrong.
    bool start();
    const QString& drives() const { return drives_; }
    const QString& mount() const { return mount_; }
    QString why() const { return why_; }

    // The enclosure's state as the status file shows it; empty when
    // unreadable.
    QJsonObject status() const;
    // The control file's verdict on a command: "ok", or the error line.
    QString control(const QByteArray& command) const;
    void stop();

private:
    bool launch(const QString& name, bool loop);

    QString folder_, mount_, drives_, why_;
    QProcess process_;
};

// ports[port] of a status; empty for an empty port.
QJsonObject portOf(const QJsonObject& status, int port);

// A name as the program shows it: the controller pads ATA identify texts
// with blanks to their field, and the program drops that padding.
QString controllerText(const QJsonValue& text, int width);

// Runs MainThread; `during` runs once the UI loop is going. Every window is
// closed when it returns, which ends the loop; a watchdog ends a loop that
// hangs and makes this return false.
bool runMainThread(StartupOptions options, const std::function<void(MainThread&)>& during);

}  // namespace mervix::e2e

#define REQUIRE_FUSE()                                                                          \
    do {                                                                                        \
        QString why;                                                                            \
        if (!::mervix::e2e::canRun(why))                                                        \
            QSKIP(qPrintable(QStringLiteral("the emulator daemon needs root and /dev/fuse: ") + \
                             why));                                                             \
    } while (0)
