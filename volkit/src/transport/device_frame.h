// The frame shared by the one-shot device operations: open the controller's
// drive, require a usable lock sector, run the exchanges, close the drive.
#pragma once

#include <cstdint>

#include "transport/commands.h"
#include "transport/controller_drive.h"
#include "records/tables.h"
#include "transport/trace.h"

namespace volkit {

// The lowest lock sector the settings commands accept; a few operations
// accept lower ones and pass their own.
inline constexpr std::uint32_t kSettingsMinLock = 28;

// Opens the drive of ctrlIndex (5 attempts, 500 ms apart) and calls
// send(drive, lockSector) when the lock sector is at least minLock. name
// leads the open-failure trace line; null keeps the failure silent. The
// drive is closed on every path. Returns send's result, else 0.
template <class Send>
int withControllerDrive(const char* name, std::uint8_t ctrlIndex, std::uint32_t minLock,
                        Send&& send) {
    ControllerHandle c = openController(ctrlIndex, name, minLock);
    return c ? send(*c.drive, c.lock) : 0;
}

}  // namespace volkit
