/*
 * Reads volkit-emu's arguments into DaemonArgs, stopping at the first it cannot take and requiring
 * both folders at the end.
 */
#include "daemon_args.h"

namespace emu {

DaemonArgs parseDaemonArgs(const std::vector<std::string>& args) {
    DaemonArgs o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A value-taking flag at the very end falls to the error branch: {"--state", "s",
        // "--mount"} is refused for "--mount".
        if ((a == "--state" || a == "--mount") && i + 1 < args.size()) {
            (a == "--state" ? o.state : o.mount) = args[++i];
        } else if (a == "--loop") {
            o.loop = true;
        } else if (a == "--sample") {
            o.sample = true;
        } else {
            o.error = "unknown or incomplete argument \"" + a + "\"";
            return o;
        }
    }
    if (o.state.empty() || o.mount.empty()) o.error = "--state and --mount are required";
    return o;
}

}  // namespace emu
