/*
 * Looks up a controller's drive path in CtrlDrive and opens it with retries; openController adds
 * the lock sector requirement. When the lock sector is below minLock, the returned handle is empty
 * but its lock field still holds the stored value, and no trace line is written.
 */
#include "transport/controller_drive.h"

#include "records/tables.h"
#include "transport/trace.h"

namespace volkit {

DrivePtr openControllerDrive(std::uint8_t index, int attempts, std::uint32_t pauseMs) {
    if (index >= kMaxControllers) return nullptr;
    const char* path = CtrlDrive[index].DrivePath;
    // An index that discovery never registered names no drive: waiting
    // for it to appear would only delay the failure.
    if (driveNumberOf(path) < 0) return nullptr;
    for (int i = 0; i < attempts; ++i) {
        // Pauses happen only between tries, so 5 attempts 500 ms apart wait at most 2 s; attempts
        // of 0 or less open nothing.
        if (i > 0) sleepMs(pauseMs);
        if (DrivePtr d = openDrivePath(path)) return d;
    }
    return nullptr;
}

ControllerHandle openController(std::uint8_t index, const char* operation, std::uint32_t minLock,
                                int attempts, std::uint32_t pauseMs) {
    ControllerHandle h;
    if (index >= kMaxControllers) return h;
    h.drive = openControllerDrive(index, attempts, pauseMs);
    if (!h.drive) {
        if (operation) trace("%s: open handle failed!!\n", operation);
        return h;
    }
    h.lock = CtrlDrive[index].nLockSector;
    if (h.lock < minLock) h.drive.reset();
    return h;
}

std::uint32_t lockSectorOf(std::uint8_t index) {
    return index < kMaxControllers ? CtrlDrive[index].nLockSector : 0;
}

}  // namespace volkit
