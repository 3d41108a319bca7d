// The library's objects bound in process, with the emulator behind the drive
// numbers: the program's start-up then runs against an emulated enclosure
// without root, FUSE or a second process.
#pragma once

#include "core/api.h"

namespace mervix::testing {

// Every export of the statically linked library objects.
ApiTable inProcessTable();

}  // namespace mervix::testing
