// Loop devices over image files in a scratch folder, with the kernel reading
// their partition tables as it does a disk's; detached and removed at the
// end.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell.h"

namespace volkit::test {

class LoopDisks {
public:
    LoopDisks() {
        // /var/tmp is on disk, where direct I/O works; /tmp may be tmpfs.
        char tmpl[] = "/var/tmp/volkit-loops-XXXXXX";
        if (::mkdtemp(tmpl)) dir_ = tmpl;
    }
    ~LoopDisks() {
        for (const std::string& l : loops_) sh("losetup -d " + l);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    LoopDisks(const LoopDisks&) = delete;
    LoopDisks& operator=(const LoopDisks&) = delete;

    bool ok() const { return !dir_.empty(); }

    // A zero-filled image of the given size in the scratch folder.
    std::string image(const std::string& name, std::uintmax_t bytes = 16 << 20) const {
        const std::filesystem::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).put('\0');
        std::filesystem::resize_file(p, bytes);
        return p.string();
    }

    // Attaches img to a free loop device; the device, or "" when none could
    // be had.
    std::string attach(const std::string& img) {
        const std::string l =
            shOut("losetup --find --show --partscan --direct-io=on " + img + " 2>/dev/null");
        if (l.rfind("/dev/loop", 0) != 0) return {};
        loops_.push_back(l);
        return l;
    }

    // Attaches img to the given device, which must be free; false when it
    // was not (another process may take a device the moment it is freed).
    bool attachAt(const std::string& dev, const std::string& img) {
        if (sh("losetup --partscan --direct-io=on " + dev + " " + img) != 0) return false;
        loops_.push_back(dev);
        return true;
    }

    // Tells the kernel the partitions of the table on dev now, as
    // partitioning tools do; also where the kernel parses no tables itself.
    static bool updatePartitions(const std::string& dev) { return sh("partx -u " + dev) == 0; }

    bool detach(const std::string& dev) {
        if (sh("losetup -d " + dev) != 0) return false;
        loops_.erase(std::remove(loops_.begin(), loops_.end(), dev), loops_.end());
        return true;
    }

private:
    std::filesystem::path dir_;
    std::vector<std::string> loops_;
};

}  // namespace volkit::test
