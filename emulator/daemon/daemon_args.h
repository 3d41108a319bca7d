// volkit-emu's command line, read without side effects so that every form can
// be tried in a test.
#pragma once

#include <string>
#include <vector>

namespace emu {

inline constexpr char kUsage[] = "usage: volkit-emu --state DIR --mount DIR [--loop] [--sample]\n";

struct DaemonArgs {
    std::string state;    // the state folder
    std::string mount;    // the folder the drives appear in
    bool loop = false;    // also as loop devices
    bool sample = false;  // a new state folder starts with the showcase enclosure
    std::string error;    // why the command line was refused; empty when it was not
};

// args: what follows the program name.
DaemonArgs parseDaemonArgs(const std::vector<std::string>& args);

}  // namespace emu
