// What the kernel counts for a block device: reads and writes completed
// since it appeared. A test reads them before and after a pass to learn
// whether the pass touched the device, whatever the library says it did.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "shell.h"

namespace volkit::test {

struct IoCounters {
    long reads = 0, writes = 0;

    IoCounters operator-(const IoCounters& o) const { return {reads - o.reads, writes - o.writes}; }
    IoCounters& operator+=(const IoCounters& o) {
        reads += o.reads;
        writes += o.writes;
        return *this;
    }
    bool moved() const { return reads != 0 || writes != 0; }
};

// Fields 1 and 5 of /sys/block/<name>/stat; zero when there is no such
// device.
inline IoCounters ioCountersOf(const std::string& dev) {
    std::ifstream in("/sys/block/" + std::filesystem::path(dev).filename().string() + "/stat");
    long f[5] = {};
    for (long& v : f) in >> v;
    return {f[0], f[4]};
}

// Waits for the device manager, where there is one, to finish the probes it
// starts on its own when a device appears or is closed after writing: those
// reads are not the library's.
inline void settleDevices() {
    static const bool hasUdev = sh("command -v udevadm") == 0;
    if (hasUdev) sh("udevadm settle --timeout=5");
}

}  // namespace volkit::test
