// A drive backend in front of another that records every request sector
// the library writes, counts drive opens, and can keep chosen requests from
// reaching the device (so that their answer never comes).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "forwarding_drive.h"
#include "mem_drive.h"
#include "platform/drive.h"
#include "wire/codec.h"
#include "wire/le.h"

namespace volkit::test {

struct SeenRequest {
    std::uint8_t cls = 0, code = 0;
    Sector plain;  // the descrambled request
    std::uint32_t vendor() const { return le::load32(plain.data()); }
};

class RequestTap final : public DriveBackend {
public:
    explicit RequestTap(DriveBackend& inner) : inner_(inner) { setDriveBackend(this); }
    ~RequestTap() override { setDriveBackend(&inner_); }
    RequestTap(const RequestTap&) = delete;
    RequestTap& operator=(const RequestTap&) = delete;

    std::vector<SeenRequest> requests;
    int opens = 0;                        // open attempts, successful or not
    bool failOpens = false;               // every open fails
    std::pair<int, int> swallow{-1, -1};  // class and code of requests kept from the device
    int swallowSkip = 0;                  // matching requests let through before that

    void clear() {
        requests.clear();
        opens = 0;
    }
    // Requests of one command, in order.
    std::vector<SeenRequest> of(std::uint8_t cls, std::uint8_t code) const {
        std::vector<SeenRequest> out;
        for (const SeenRequest& r : requests)
            if (r.cls == cls && r.code == code) out.push_back(r);
        return out;
    }

    DrivePtr open(int n) override {
        ++opens;
        if (failOpens) return nullptr;
        DrivePtr d = inner_.open(n);
        if (!d) return nullptr;
        return std::make_unique<TapDrive>(*this, std::move(d));
    }
    void resolve() override { inner_.resolve(); }
    DriveFacts facts(int n) override { return inner_.facts(n); }

private:
    class TapDrive final : public ForwardingDrive {
    public:
        TapDrive(RequestTap& tap, DrivePtr inner) : ForwardingDrive(std::move(inner)), tap_(tap) {}
        bool read(std::uint64_t off, void* buf, std::size_t n) override {
            return inner_->read(off, buf, n);
        }
        bool write(std::uint64_t off, const void* buf, std::size_t n) override {
            if (n == 512) {
                const auto* b = static_cast<const std::uint8_t*>(buf);
                Sector plain = unscramble(Sector(b, b + 512));
                // A request frame: byte 8 zero, byte 11 0xFF, a right check word.
                if (plain[8] == 0 && plain[11] == 0xFF &&
                    codec::sectorCrc(plain.data(), 127) == le::load32(plain.data() + 508)) {
                    tap_.requests.push_back({plain[9], plain[10], plain});
                    if (plain[9] == tap_.swallow.first && plain[10] == tap_.swallow.second &&
                        tap_.swallowSkip-- <= 0)
                        return true;
                }
            }
            return inner_->write(off, buf, n);
        }

    private:
        RequestTap& tap_;
    };

    DriveBackend& inner_;
};

}  // namespace volkit::test
