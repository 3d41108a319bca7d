// The one-shot settings: buzzer, identify lights, rebuild priority and the
// standby timer, each one library call.
#include <signal.h>

#include "commands.h"
#include "exit_status.h"

namespace volkitctl {

namespace {

bool arrayThere(Session& s, Report& r, int array) {
    if (s.controller().Raid[array].RaidState == VOLKIT_RAID_PRESENT) return true;
    r.error(kNotFound,
            "no array " + std::to_string(array) + " on controller " + std::to_string(s.index()));
    return false;
}

void result(Report& r, int ok, const std::string& what) {
    r.data()["done"] = ok == 1;
    if (ok == 1)
        r.print(what + ": done\n");
    else
        r.error(kDeviceFailed, what + ": the controller did not answer");
}

// One library call under the session's lock, its outcome reported as what.
template <class Call>
void callAndReport(Session& s, Report& r, const std::string& what, Call call) {
    int ok = 0;
    {
        std::lock_guard guard(s.lock());
        ok = call();
    }
    result(r, ok, what);
}

}  // namespace

void runMute(Session& s, Report& r) {
    callAndReport(s, r, "mute", [&] { return s.table().SetAlarmMute(s.index()); });
}

void runIdentify(Session& s, Report& r, int port, bool on, int seconds) {
    if (s.controller().Sata[port].PortState == VOLKIT_PORT_EMPTY) {
        r.error(kNotFound, "port " + std::to_string(port) + " holds no disk");
        return;
    }
    const std::uint8_t p = static_cast<std::uint8_t>(port);
    const auto send = [&](bool lit) {
        std::lock_guard guard(s.lock());
        return s.table().IdentifyDisk(lit ? 1 : 0, s.index(), &p, 1);
    };
    const std::string what = "identify " + std::to_string(port);
    if (!on) {
        // The library restores the light modes it read when it turned the
        // lights on; another process never read them.
        r.warning(
            "the light modes from before \"on\" are known only to the process that "
            "turned it on; use \"on --seconds N\" to have them restored exactly");
        result(r, send(false), what + " off");
        return;
    }
    if (seconds <= 0) {
        result(r, send(true), what + " on");
        return;
    }
    if (send(true) != 1) {
        result(r, 0, what + " on");
        return;
    }
    // Blink for the time asked, or until asked to stop, then put the lights
    // back as they were; the signals are waited for, not handled.
    sigset_t stop;
    sigemptyset(&stop);
    for (int sig : kHeldSignals) sigaddset(&stop, sig);
    sigset_t old;
    ::pthread_sigmask(SIG_BLOCK, &stop, &old);
    timespec wait{seconds, 0};
    siginfo_t info{};
    ::sigtimedwait(&stop, &info, &wait);
    result(r, send(false), what + " on for " + std::to_string(seconds) + " s");
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void runRebuildPriority(Session& s, Report& r, int array, int level) {
    if (!arrayThere(s, r, array)) return;
    callAndReport(s, r, "rebuild-priority of array " + std::to_string(array), [&] {
        return s.table().SetRebuildPriority(s.index(), static_cast<std::uint8_t>(array),
                                            static_cast<std::uint8_t>(level));
    });
}

void runStandby(Session& s, Report& r, int array, int minutes) {
    if (!arrayThere(s, r, array)) return;
    callAndReport(s, r, "standby of array " + std::to_string(array), [&] {
        return s.table().SetStandbyTimer(s.index(), static_cast<std::uint8_t>(array),
                                         static_cast<std::uint16_t>(minutes));
    });
}

}  // namespace volkitctl
