// A loop device attached to a drive file with direct I/O; detached when the
// object goes.
#pragma once

#include <string>

namespace emu {

class LoopDevice {
   public:
    // Attaches; device() is empty and error() says why when that failed.
    explicit LoopDevice(const std::string& file);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& device() const { return device_; }
    const std::string& error() const { return error_; }

   private:
    std::string device_;
    std::string error_;
};

}  // namespace emu
