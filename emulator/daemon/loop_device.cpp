/*
 * Attaches a drive file to a free loop device through losetup on construction and detaches it
 * through losetup on destruction. The device name is read from losetup's output.
 */
#include "loop_device.h"

#include <cstdio>

#include "process.h"

namespace emu {

LoopDevice::LoopDevice(const std::string& file) {
    const auto r = runProcess({"losetup", "--direct-io=on", "--find", "--show", file});
    std::string dev = r.out;
    while (!dev.empty() && (dev.back() == '\n' || dev.back() == ' ')) dev.pop_back();
    // Only a zero status with output starting with /dev/loop counts as attached. Otherwise the
    // error is losetup's own message, or a fixed one when it printed none or could not be run.
    if (r.status == 0 && dev.rfind("/dev/loop", 0) == 0) {
        device_ = dev;
    } else {
        error_ = r.status < 0    ? "losetup could not be run"
                 : r.err.empty() ? "losetup failed"
                                 : r.err;
        while (!error_.empty() && error_.back() == '\n') error_.pop_back();
    }
}

LoopDevice::~LoopDevice() {
    if (device_.empty()) return;
    const auto r = runProcess({"losetup", "--detach", device_});
    if (r.status != 0)
        std::fprintf(stderr, "volkit-emu: could not detach %s: %s", device_.c_str(), r.err.c_str());
}

}  // namespace emu
