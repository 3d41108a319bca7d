// Linked into the Windows test programs: under Wine "\\.\PhysicalDrive0"
// may be the host's own disk, and as root it opens for writing. Unless the
// run names drives itself, the library's own drive numbers lead nowhere; a
// test that wants drives names image files in VOLKIT_DRIVES.
#include <stdlib.h>

namespace {

struct NoHostDrives {
    NoHostDrives() {
        if (!getenv("VOLKIT_DRIVES")) _putenv_s("VOLKIT_DRIVES", ";");
    }
};

const NoHostDrives g_guard;

}  // namespace
