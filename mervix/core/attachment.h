// Whether a disk port holds a member (or spare) of an existing array, and
// which array that is: the one rule that monitoring and the screens share.
#pragma once

#include <volkit.h>

namespace mervix {

// The array index 0-4 that SATA port `port` of `r` is attached to, or -1
// when the port is not attached. A port is attached when its disk holds
// array segments (VOLKIT_PORT_ARRAY_DISK), neither page is of kind
// VOLKIT_PAGE_NOT_ATTACHED, and either it is a spare (Page0Kind
// VOLKIT_PAGE_SPARE) whose Page0RaidSerial names an existing array (the
// lowest-numbered match), or its Page0RaidIndex names an existing array.
int attachedArray(const CtrlInfo& r, int port);

inline bool isAttached(const CtrlInfo& r, int port) { return attachedArray(r, port) >= 0; }

}  // namespace mervix
