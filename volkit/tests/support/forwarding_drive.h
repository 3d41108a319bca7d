// A drive that passes everything to the drive it wraps: test wrappers that
// watch or disturb transfers override only read and write, and the wrapped
// drive's identity, sector size and lock stay visible to the library.
#pragma once

#include <string>
#include <utility>

#include "platform/drive.h"

namespace volkit::test {

class ForwardingDrive : public Drive {
public:
    explicit ForwardingDrive(DrivePtr inner) : inner_(std::move(inner)) {}
    bool read(std::uint64_t off, void* buf, std::size_t n) override {
        return inner_->read(off, buf, n);
    }
    bool write(std::uint64_t off, const void* buf, std::size_t n) override {
        return inner_->write(off, buf, n);
    }
    int lastError() const override { return inner_->lastError(); }
    std::string identity() const override { return inner_->identity(); }
    std::uint32_t logicalSectorSize() const override { return inner_->logicalSectorSize(); }
    bool lockConversation() override { return inner_->lockConversation(); }
    void unlockConversation() override { inner_->unlockConversation(); }

protected:
    DrivePtr inner_;
};

}  // namespace volkit::test
