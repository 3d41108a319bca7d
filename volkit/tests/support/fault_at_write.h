// A drive backend that passes everything to another one, counting opens,
// closes and writes, and runs a callback just before one chosen write goes
// out: tests use it to put a fault at each transfer of an operation in turn.
#pragma once

#include <functional>
#include <memory>

#include "forwarding_drive.h"
#include "platform/drive.h"

namespace volkit::test {

class FaultAtWrite final : public DriveBackend {
public:
    FaultAtWrite(DriveBackend& inner, long target, std::function<void()> arm)
        : inner_(inner), target_(target), arm_(std::move(arm)) {
        setDriveBackend(this);
    }
    ~FaultAtWrite() override { setDriveBackend(&inner_); }
    void resolve() override { inner_.resolve(); }
    DriveFacts facts(int n) override { return inner_.facts(n); }
    DrivePtr open(int n) override {
        DrivePtr d = inner_.open(n);
        if (!d) return nullptr;
        ++opens;
        return std::make_unique<Counted>(*this, std::move(d));
    }
    long reads = 0, writes = 0, opens = 0, closes = 0;

private:
    class Counted final : public ForwardingDrive {
    public:
        Counted(FaultAtWrite& owner, DrivePtr d) : ForwardingDrive(std::move(d)), owner_(owner) {}
        ~Counted() override { ++owner_.closes; }
        bool read(std::uint64_t off, void* buf, std::size_t n) override {
            ++owner_.reads;
            return inner_->read(off, buf, n);
        }
        bool write(std::uint64_t off, const void* buf, std::size_t n) override {
            if (owner_.writes++ == owner_.target_) owner_.arm_();
            return inner_->write(off, buf, n);
        }

    private:
        FaultAtWrite& owner_;
    };

    DriveBackend& inner_;
    long target_;
    std::function<void()> arm_;
};

}  // namespace volkit::test
