#include "emu_backend.h"

#include <cstring>

namespace emu {

// One open drive of an enclosure: whole aligned sectors only, like the
// uncached block device the library expects.
class EmuDrive final : public volkit::Drive {
   public:
    EmuDrive(EmuBackend& b, Enclosure& e, std::string name)
        : b_(b), e_(e), name_(std::move(name)) {}
    bool read(std::uint64_t off, void* buf, std::size_t n) override {
        ++b_.reads_;
        if (off % wire::kSector || n % wire::kSector) return false;
        auto* out = static_cast<std::uint8_t*>(buf);
        for (std::size_t i = 0; i < n / wire::kSector; ++i) {
            wire::Sector s;
            if (e_.read(name_, off / wire::kSector + i, s) != Io::Ok) return false;
            std::memcpy(out + i * wire::kSector, s.data(), wire::kSector);
        }
        return true;
    }
    bool write(std::uint64_t off, const void* buf, std::size_t n) override {
        ++b_.writes_;
        if (off % wire::kSector || n % wire::kSector) return false;
        const auto* in = static_cast<const std::uint8_t*>(buf);
        for (std::size_t i = 0; i < n / wire::kSector; ++i) {
            wire::Sector s;
            std::memcpy(s.data(), in + i * wire::kSector, wire::kSector);
            if (e_.write(name_, off / wire::kSector + i, s) != Io::Ok) return false;
        }
        return true;
    }

   private:
    EmuBackend& b_;
    Enclosure& e_;
    std::string name_;
};

class PlainDrive final : public volkit::Drive {
   public:
    PlainDrive(EmuBackend& b, EmuBackend::PlainDisk& d) : b_(b), d_(d) {}
    bool read(std::uint64_t off, void* buf, std::size_t n) override {
        ++b_.reads_;
        if (off % wire::kSector || n % wire::kSector ||
            off / wire::kSector + n / wire::kSector > d_.sectors)
            return false;
        auto* out = static_cast<std::uint8_t*>(buf);
        for (std::size_t i = 0; i < n / wire::kSector; ++i) {
            auto it = d_.data.find(off / wire::kSector + i);
            if (it == d_.data.end())
                std::memset(out + i * wire::kSector, 0, wire::kSector);
            else
                std::memcpy(out + i * wire::kSector, it->second.data(), wire::kSector);
        }
        return true;
    }
    bool write(std::uint64_t off, const void* buf, std::size_t n) override {
        ++b_.writes_;
        if (off % wire::kSector || n % wire::kSector ||
            off / wire::kSector + n / wire::kSector > d_.sectors)
            return false;
        const auto* in = static_cast<const std::uint8_t*>(buf);
        for (std::size_t i = 0; i < n / wire::kSector; ++i)
            std::memcpy(d_.data[off / wire::kSector + i].data(), in + i * wire::kSector,
                        wire::kSector);
        return true;
    }

   private:
    EmuBackend& b_;
    EmuBackend::PlainDisk& d_;
};

EmuBackend::EmuBackend() {
    volkit::setDriveBackend(this);
    volkit::setSleepHook([this](std::uint32_t ms) {
        slept_ += ms;
        for (auto& [e, first] : attached_) e->advance(ms);
    });
}

EmuBackend::~EmuBackend() {
    volkit::setSleepHook({});
    volkit::setDriveBackend(nullptr);
}

void EmuBackend::attach(Enclosure& enclosure, int firstDrive) {
    attached_.emplace_back(&enclosure, firstDrive);
    resolve();
}

void EmuBackend::addPlainDisk(int n, std::uint64_t sectors) {
    auto d = std::make_unique<PlainDisk>();
    d->sectors = sectors;
    plain_[n] = std::move(d);
    resolve();
}

void EmuBackend::resolve() {
    slots_.clear();
    for (auto& [e, first] : attached_) {
        int n = first;
        for (const auto& d : e->drives()) {
            while (n < volkit::kMaxDrives && (plain_.count(n) || slots_.count(n))) ++n;
            if (n >= volkit::kMaxDrives) break;
            slots_[n] = Slot{e, d.name};
        }
    }
}

volkit::DrivePtr EmuBackend::open(int n) {
    if (auto p = plain_.find(n); p != plain_.end())
        return std::make_unique<PlainDrive>(*this, *p->second);
    auto s = slots_.find(n);
    if (s == slots_.end()) return nullptr;
    // A drive that vanished since the last resolve cannot be opened.
    for (const auto& d : s->second.enclosure->drives())
        if (d.name == s->second.drive)
            return std::make_unique<EmuDrive>(*this, *s->second.enclosure, d.name);
    return nullptr;
}

std::string EmuBackend::driveName(int n) const {
    if (plain_.count(n)) return "plain";
    auto s = slots_.find(n);
    return s == slots_.end() ? "" : s->second.drive;
}

}  // namespace emu
