#include "monitor.h"

#include <cstring>

namespace mervix {

Monitor::Monitor(ApiBinding& api) : api_(api) {}

void Monitor::clear() {
    std::lock_guard pass(passMutex_);
    std::memset(stored_.data(), 0, sizeof(CtrlInfo) * stored_.size());
    std::memset(fresh_.data(), 0, sizeof(CtrlInfo) * fresh_.size());
    deviceCount_ = 0;
    emptyCount_ = 0;
    lastFound_ = -1;
    busy_ = false;
}

int Monitor::refresh() {
    if (busy_) return -1;
    std::lock_guard pass(passMutex_);
    std::memset(fresh_.data(), 0, sizeof(CtrlInfo) * fresh_.size());
    std::mutex* apiLock = api_.lock();
    if (!apiLock) return -1;
    int found = -1;
    {
        std::lock_guard guard(*apiLock);
        if (!api_.usable()) return -1;
        found = api_.table().InitAllController(fresh_.data());
    }
    lastFound_ = found;
    return found;
}

int Monitor::deviceCount() const {
    std::lock_guard pass(passMutex_);
    return deviceCount_;
}

int Monitor::lastFound() const {
    std::lock_guard pass(passMutex_);
    return lastFound_;
}

ControllerTable Monitor::stored() const {
    std::lock_guard pass(passMutex_);
    return stored_;
}

ControllerTable Monitor::fresh() const {
    std::lock_guard pass(passMutex_);
    return fresh_;
}

}  // namespace mervix
