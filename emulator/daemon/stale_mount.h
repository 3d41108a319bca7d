// What a volkit-emu killed before it could unmount leaves behind: a FUSE
// mount whose daemon is gone (every access fails with ENOTCONN) and loop
// devices backed by its files. The state folder records the mount a daemon
// serves, so its successor can tell its own leftovers from someone else's.
#pragma once

#include <string>
#include <vector>

#include "mounts.h"

namespace emu {

// FUSE's name for the daemon's mounts, as the mount table shows it.
inline constexpr char kFsName[] = "volkit-emu";

// True when m is a mount of this daemon's kind whose server is gone.
bool isDeadOwnMount(const MountEntry& m);

// Clears the leftovers of the daemon that served on point (from the state
// folder's record): its loop devices and its dead mount. A live mount there,
// or one of another kind, is left alone and stays an error for the mount
// point check. Returns what was cleaned, for the log.
std::vector<std::string> cleanStaleMount(const std::string& point);

}  // namespace emu
