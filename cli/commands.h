// The commands. Each reads its arguments from its options record, talks to
// the enclosure through the session and says everything through the report.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "report.h"
#include "session.h"

namespace volkitctl {

// The signals that end a process; held while the tool runs, so that none
// cuts a library call short.
inline constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Asks on a terminal, needs --yes otherwise; false (reported) when the
// action must not go ahead.
struct Confirmation {
    bool yes = false;
    bool dryRun = false;
};
bool confirmed(const Confirmation& c, const std::string& question, Report& report);

void runList(Session& s, Report& r);

void runSmart(Session& s, Report& r, int port);

struct CreateOptions {
    std::string level;
    std::vector<int> disks;
    std::string name;
    Confirmation confirm;
};
void runCreate(Session& s, Report& r, const CreateOptions& o);
void runDelete(Session& s, Report& r, const std::vector<int>& arrays, const Confirmation& c);
void runSpare(Session& s, Report& r, bool add, int port, int array, const Confirmation& c);

void runMute(Session& s, Report& r);
// seconds > 0: on for that long (or until SIGTERM, SIGINT, SIGHUP), then off
// with the light modes restored exactly.
void runIdentify(Session& s, Report& r, int port, bool on, int seconds);
void runRebuildPriority(Session& s, Report& r, int array, int level);
void runStandby(Session& s, Report& r, int array, int minutes);

struct MonitorOptions {
    double interval = 8.0;
    bool oneshot = false;
    std::string program;
    double programTimeout = 10.0;
    bool syslog = false;
};
// A running monitor reports alarms through its events; only --oneshot says
// them in its exit status as well.
void runMonitor(Session& s, Report& r, const MonitorOptions& o);

void runFirmwareInfo(Session& s, Report& r);
void runFirmwareUpdate(Session& s, Report& r, const std::string& file, const Confirmation& c);

// The records' shared views, for list and the commands that name arrays.
Json arrayJson(const CtrlInfo& c, int index);
Json diskJson(const CtrlInfo& c, int port);
std::string diskRole(const CtrlInfo& c, int port);

}  // namespace volkitctl
