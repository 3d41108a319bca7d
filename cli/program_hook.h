// --program: a command run for each event with the event name, the array
// and the disk as its arguments and the details in VOLKIT_* variables. Never
// through a shell; a command that hangs is killed after its time, and how it
// ended is logged; the monitor goes on either way.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace volkitctl {

struct HookRun {
    bool started = false;
    bool timedOut = false;
    int exitStatus = -1;  // the exit status, or -1 when it died by a signal
    int signal = 0;
};

HookRun runHook(const std::string& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, double timeoutSeconds);

}  // namespace volkitctl
