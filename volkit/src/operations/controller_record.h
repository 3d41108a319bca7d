// Reading a controller's records over a conversation the caller already
// holds, so that an operation needing the record opens its drive once.
#pragma once

#include <cstdint>

#include "transport/conversation.h"
#include "volkit.h"

namespace volkit {

// The whole controller record, as GetControllerInfo returns it, with its
// trace lines from the lock-sector check to "GetControllerInfo exit". While
// no discovery pass has completed, the previous-value tables take each
// array's settings: change detection compares against them later.
bool readControllerRecord(const Conversation& c, std::uint8_t ctrlIndex, CtrlInfo& out);

// One RAID port's entry; updates the previous-value tables as above.
bool readRaidPortEntry(const Conversation& c, std::uint8_t raidPort, RaidEntry& out);

// GetControllerInfo and GetRaidPortInfo as operations of their own: open the
// controller's drive, read, close, with the exports' trace lines. 1 or 0.
int queryControllerInfo(std::uint8_t ctrlIndex, CtrlInfo* info);
int queryRaidPortInfo(std::uint8_t ctrlIndex, std::uint8_t raidPort, RaidEntry* entry);

}  // namespace volkit
