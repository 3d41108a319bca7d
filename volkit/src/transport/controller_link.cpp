/*
 * ControllerLink acquires, in order, the drive, its conversation lock and, once the stored lock
 * sector passes the floor, a Conversation. operator bool is true only when all three exist, and
 * close and the destructor release them in reverse order.
 */
#include "transport/controller_link.h"

#include "records/tables.h"
#include "transport/trace.h"

namespace volkit {
namespace {

DrivePtr openWithRetries(std::uint8_t index, int attempts, std::uint32_t pauseMs) {
    const char* path = CtrlDrive[index].DrivePath;
    // An index that discovery never registered names no drive: waiting
    // for it to appear would only delay the failure.
    if (driveNumberOf(path) < 0) return nullptr;
    for (int i = 0; i < attempts; ++i) {
        if (i > 0) sleepMs(pauseMs);
        if (DrivePtr d = openDrivePath(path)) return d;
    }
    return nullptr;
}

}  // namespace

ControllerLink::ControllerLink(std::uint8_t index, const LinkOptions& o) {
    if (index >= kMaxControllers) return;
    drive_ = openWithRetries(index, o.attempts, o.pauseMs);
    if (drive_) lock_.emplace(*drive_);
    if (!drive_ || !lock_->held()) {
        if (o.operation) trace("%s: open handle failed!!\n", o.operation);
        close();
        return;
    }
    const std::uint32_t lock = CtrlDrive[index].nLockSector;
    // A lock sector below the floor fails without a trace line.
    if (lock < o.floor) {
        close();
        return;
    }
    conversation_.emplace(*drive_, lock);
}

void ControllerLink::close() {
    // The conversation and lock were made from *drive_, so both go before the drive.
    conversation_.reset();
    lock_.reset();
    drive_.reset();
}

std::uint32_t lockSectorOf(std::uint8_t index) {
    return index < kMaxControllers ? CtrlDrive[index].nLockSector : 0;
}

}  // namespace volkit
