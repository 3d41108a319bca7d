// volkitctl monitor: the window's monitoring pass without the window. One
// line per event: the time, the mdadm-style name and the window's own text.
// The signals it answers are blocked and waited for between passes, so a
// SIGTERM never cuts a pass (nor a conversation with a drive) in half.
#include <signal.h>
#include <syslog.h>

#include <QDateTime>
#include <cmath>
#include <ctime>
#include <map>

#include "commands.h"
#include "core/display_format.h"
#include "core/monitor.h"
#include "event_names.h"
#include "exit_status.h"
#include "program_hook.h"
#include "table_text.h"

namespace volkitctl {

namespace {

// One event line as it is printed, logged and handed to the program. A value of -1 in array or
// disk means the event has none, and warning marks an alarm.
struct Line {
    std::string name;
    int controller = 0;
    int array = -1;
    int disk = -1;
    std::string arrayName;
    std::string diskSerial;
    std::string text;
    bool warning = false;
};

// The local time is turned into an offset-from-UTC time so that the ISO text includes the offset.
std::string isoNow() {
    return QDateTime::currentDateTime()
        .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODate)
        .toStdString();
}

// Sends each line to every output the options ask for, in a fixed order: JSON or text on the
// report, then syslog, then the program.
class Printer {
public:
    Printer(Report& r, const MonitorOptions& o) : r_(r), o_(o) {}

    void say(const Line& l) {
        const std::string time = isoNow();
        // Warning lines raise the alarm bit here and nowhere else in the monitor.
        if (l.warning && o_.oneshot) r_.raise(kArrayAlarm);
        if (r_.json()) {
            r_.emitLine(Json{{"time", time},
                             {"event", l.name},
                             {"controller", l.controller},
                             {"array", l.array >= 0 ? Json(l.array) : Json(nullptr)},
                             {"disk", l.disk >= 0 ? Json(l.disk) : Json(nullptr)},
                             {"text", l.text}});
        } else {
            std::string where = "controller " + std::to_string(l.controller);
            if (l.array >= 0) where += " array " + std::to_string(l.array);
            if (l.disk >= 0) where += " disk " + std::to_string(l.disk);
            r_.emitText(time + " " + l.name + " " + where + ": " + l.text);
        }
        // Syslog receives -1 for a missing array or disk, where the program gets an empty string.
        if (o_.syslog)
            ::syslog(l.warning ? LOG_WARNING : LOG_INFO, "%s controller %d array %d disk %d: %s",
                     l.name.c_str(), l.controller, l.array, l.disk, l.text.c_str());
        if (!o_.program.empty()) hook(l, time);
    }

private:
    // Runs the program with the event name, array and disk as arguments and every field in the
    // environment. A missing array or disk is an empty string. The monitor waits for the run's
    // result before it goes on.
    void hook(const Line& l, const std::string& time) {
        const std::string array = l.array >= 0 ? std::to_string(l.array) : "";
        const std::string disk = l.disk >= 0 ? std::to_string(l.disk) : "";
        const HookRun run = runHook(o_.program, {l.name, array, disk},
                                    {{"VOLKIT_EVENT", l.name},
                                     {"VOLKIT_TIME", time},
                                     {"VOLKIT_CONTROLLER", std::to_string(l.controller)},
                                     {"VOLKIT_ARRAY", array},
                                     {"VOLKIT_ARRAY_NAME", l.arrayName},
                                     {"VOLKIT_DISK", disk},
                                     {"VOLKIT_DISK_SERIAL", l.diskSerial},
                                     {"VOLKIT_TEXT", l.text}},
                                    o_.programTimeout);
        // Failures are only warnings, and the monitor keeps running whatever the program does.
        // When the program died of a signal, that signal is named instead of an exit status.
        if (!run.started)
            r_.warning("--program " + o_.program + ": could not be started");
        else if (run.timedOut)
            r_.warning("--program " + o_.program + ": killed after " +
                       std::to_string(static_cast<int>(o_.programTimeout)) + " s");
        else if (run.exitStatus != 0)
            r_.warning("--program " + o_.program + " " + l.name + ": " +
                       (run.signal ? "killed by signal " + std::to_string(run.signal)
                                   : "exit status " + std::to_string(run.exitStatus)));
    }

    Report& r_;
    const MonitorOptions& o_;
};

// Reports every array in an alarm state: what a monitor says when it starts
// and what --oneshot is for.
void reportAlarms(const mervix::Snapshot& snap, Printer& out) {
    for (int c = 0; c < snap.deviceCount; ++c)
        for (int a = 0; a < VOLKIT_RAID_PORTS; ++a) {
            const RaidEntry& e = snap.table[static_cast<std::size_t>(c)].Raid[a];
            if (e.RaidState != VOLKIT_RAID_PRESENT) continue;
            const std::string name = alarmName(e.RaidStatus);
            // Arrays in a non-alarm state give an empty name and are skipped. The disk is -1
            // because the alarm belongs to the array.
            if (name.empty()) continue;
            out.say(Line{
                name,
                c,
                a,
                -1,
                str(mervix::recordText(e.ModelName)),
                {},
                str(mervix::recordText(e.ModelName)) + " " + str(mervix::stateName(e.RaidStatus)),
                true});
        }
}

// RebuildStarted and RebuildNN between two accepted tables, arrays matched by serial.
void reportRebuildSteps(const mervix::Snapshot& before, const mervix::Snapshot& now, Printer& out) {
    // Only controllers present in both passes are compared. Slots count as the same array only
    // when both are present with the same serial, so a slot reused by a new array reports no
    // rebuild.
    for (int c = 0; c < now.deviceCount && c < before.deviceCount; ++c)
        for (int a = 0; a < VOLKIT_RAID_PORTS; ++a) {
            const RaidEntry& n = now.table[static_cast<std::size_t>(c)].Raid[a];
            const RaidEntry& b = before.table[static_cast<std::size_t>(c)].Raid[a];
            if (n.RaidState != VOLKIT_RAID_PRESENT || b.RaidState != VOLKIT_RAID_PRESENT ||
                !mervix::sameRecordText(n.SerialNum, b.SerialNum))
                continue;
            // Fires on the pass where either rebuilding status first appears.
            if (rebuildStarted(b.RaidStatus, n.RaidStatus))
                out.say(Line{"RebuildStarted",
                             c,
                             a,
                             -1,
                             str(mervix::recordText(n.ModelName)),
                             {},
                             str(mervix::stateText(n)),
                             false});
            // The earlier percentage counts only if the array was already in the first rebuilding
            // status, otherwise it is 0. An array that appears at 45 therefore reports Rebuild40
            // on the same pass.
            const unsigned was =
                b.RaidStatus == VOLKIT_STATUS_REBUILDING ? mervix::rebuildPercent(b) : 0;
            // Step names come only from VOLKIT_STATUS_REBUILDING. The second rebuilding status
            // gets RebuildStarted but no steps.
            if (n.RaidStatus != VOLKIT_STATUS_REBUILDING) continue;
            const std::string name = rebuildStepName(was, mervix::rebuildPercent(n));
            if (!name.empty())
                out.say(Line{name,
                             c,
                             a,
                             -1,
                             str(mervix::recordText(n.ModelName)),
                             {},
                             str(mervix::stateText(n)),
                             false});
        }
}

}  // namespace

// Runs passes until a held signal arrives, or only once with --oneshot. The first pass that finds
// a controller reports the current alarms. Later passes report the monitor's events through the
// hook, and rebuild steps by comparing snapshots.
void runMonitor(Session& s, Report& r, const MonitorOptions& o) {
    // Puts the report into streaming mode before any line is said.
    r.setStreaming();
    sigset_t wanted;
    sigemptyset(&wanted);
    for (int sig : kHeldSignals) sigaddset(&wanted, sig);
    // SIGUSR1 joins the waited set and asks for an immediate pass rather than ending the monitor.
    sigaddset(&wanted, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &wanted, nullptr);
    if (o.syslog) ::openlog("volkitctl", LOG_PID, LOG_DAEMON);
    Printer out(r, o);
    auto monitor = std::make_shared<mervix::Monitor>(mervix::Monitor::fromLibrary(s.api()), nullptr,
                                                     mervix::EventTexts::fromStringTable());
    mervix::MonitorHooks hooks;
    // An event can carry several names, and each is sent as its own line. A later name is a
    // warning when it is the array's alarm name, as with DegradedArray after DiskRemoved.
    hooks.entryAdded = [&](const mervix::MonitorEvent& e, const mervix::EventLog::Appended&) {
        const std::vector<std::string> names = eventNames(e);
        for (std::size_t i = 0; i < names.size(); ++i)
            out.say(Line{names[i], e.controller, e.array,
                         e.kind == mervix::EventKind::DiskInserted ||
                                 e.kind == mervix::EventKind::DiskRemoved
                             ? e.port
                             : -1,
                         str(e.arrayName), str(e.diskSerial), str(e.entry.info),
                         e.warning || (i > 0 && alarmName(e.arrayStatus) == names[i])});
    };
    monitor->setHooks(hooks);

    // The snapshot before the first refresh, so the first comparison has a baseline.
    mervix::SnapshotPtr last = monitor->snapshot();
    bool first = true;
    for (;;) {
        monitor->refresh();
        const mervix::SnapshotPtr now = monitor->snapshot();
        // Alarms are reported once, on the first pass that finds a controller. Until then a
        // comparison loops over no controllers.
        if (first && now->deviceCount > 0) {
            reportAlarms(*now, out);
            first = false;
        } else if (now != last) {
            reportRebuildSteps(*last, *now, out);
        }
        last = now;
        // --oneshot leaves after one pass, and finding no controller is then an error. A running
        // monitor keeps waiting for one instead.
        if (o.oneshot) {
            if (now->deviceCount == 0) r.error(kNotFound, "no controller found");
            break;
        }
        timespec wait{};
        // The interval is split into whole seconds and nanoseconds: 2.5 gives 2 s and 500000000
        // ns.
        wait.tv_sec = static_cast<time_t>(o.interval);
        wait.tv_nsec = static_cast<long>((o.interval - std::floor(o.interval)) * 1e9);
        siginfo_t info{};
        // Returns the signal number, or -1 when the time runs out or the wait is interrupted. A
        // signal sent during a pass stays pending and ends this wait at once.
        const int sig = ::sigtimedwait(&wanted, &info, &wait);
        if (sig == SIGUSR1 || sig < 0) continue;  // a pass at once, or the interval is over
        break;                                    // SIGTERM, SIGINT, SIGHUP: end cleanly
    }
    // Pairs with the openlog above and is reached on every exit from the loop.
    if (o.syslog) ::closelog();
}

}  // namespace volkitctl
