/*
 * Puts emulated drives behind the library's drive numbers. EmuBackend installs itself as the drive
 * backend and as the sleep hook, which advances the attached enclosures instead of sleeping.
 * resolve assigns numbers to enclosure drives around the fixed numbers of plain disks. open builds
 * either an EmuDrive, which forwards each sector to its enclosure, or a PlainDrive, which keeps
 * sectors in a sparse map. Both kinds count their transfers in the backend and record an
 * errno-style code for their last failure.
 */
#include "emu_backend.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace emu {

namespace {

// Why a transfer through the enclosure failed, as a block device would say.
int errorOf(Io io) { return io == Io::NoDrive ? ENXIO : EIO; }

}  // namespace

// What every in-process drive keeps: who it is, and why its last transfer
// failed, as a block device would say.
class InProcessDrive : public volkit::Drive {
public:
    explicit InProcessDrive(std::string identity) : identity_(std::move(identity)) {}
    int lastError() const override { return lastError_; }
    std::string identity() const override { return identity_; }

protected:
    // It returns false so a transfer can end with "return fail(code)".
    bool fail(int error) {
        lastError_ = error;
        return false;
    }
    void succeeded() { lastError_ = 0; }

private:
    std::string identity_;
    int lastError_ = 0;
};

// One open drive of an enclosure: whole aligned sectors only, like the
// uncached block device the library expects.
class EmuDrive final : public InProcessDrive {
public:
    EmuDrive(EmuBackend& b, Enclosure& e, std::string name, std::string identity)
        : InProcessDrive(std::move(identity)), b_(b), e_(e), name_(std::move(name)) {}
    bool read(std::uint64_t off, void* buf, std::size_t n) override {
        ++b_.reads_;
        // Offset and length must both be multiples of wire::kSector, or the call fails with
        // EINVAL. The counter above counts refused calls too.
        if (off % wire::kSector || n % wire::kSector) return fail(EINVAL);
        auto* out = static_cast<std::uint8_t*>(buf);
        // Each sector is read separately. The first failure stops the loop, and sectors already
        // copied stay in buf.
        for (std::size_t i = 0; i < n / wire::kSector; ++i) {
            wire::Sector s;
            if (const Io io = e_.read(name_, off / wire::kSector + i, s); io != Io::Ok)
                return fail(errorOf(io));
            std::memcpy(out + i * wire::kSector, s.data(), wire::kSector);
        }
        succeeded();
        return true;
    }
    bool write(std::uint64_t off, const void* buf, std::size_t n) override {
        ++b_.writes_;
        if (off % wire::kSector || n % wire::kSector) return fail(EINVAL);
        const auto* in = static_cast<const std::uint8_t*>(buf);
        for (std::size_t i = 0; i < n / wire::kSector; ++i) {
            wire::Sector s;
            std::memcpy(s.data(), in + i * wire::kSector, wire::kSector);
            // Sectors before the one that failed stay written.
            if (const Io io = e_.write(name_, off / wire::kSector + i, s); io != Io::Ok)
                return fail(errorOf(io));
        }
        succeeded();
        return true;
    }

private:
    EmuBackend& b_;
    Enclosure& e_;
    std::string name_;
};

class PlainDrive final : public InProcessDrive {
public:
    PlainDrive(EmuBackend& b, EmuBackend::PlainDisk& d, std::string identity)
        : InProcessDrive(std::move(identity)), b_(b), d_(d) {}
    bool read(std::uint64_t off, void* buf, std::size_t n) override {
        ++b_.reads_;
        if (off % wire::kSector || n % wire::kSector) return fail(EINVAL);
        // For example, with 100 sectors, a 2-sector transfer starting at sector 99 ends at 101,
        // which is more than 100, so it fails with EIO.
        if (off / wire::kSector + n / wire::kSector > d_.sectors) return fail(EIO);
        auto* out = static_cast<std::uint8_t*>(buf);
        for (std::size_t i = 0; i < n / wire::kSector; ++i) {
            auto it = d_.data.find(off / wire::kSector + i);
            // Sectors that were never written read back as zeros.
            if (it == d_.data.end())
                std::memset(out + i * wire::kSector, 0, wire::kSector);
            else
                std::memcpy(out + i * wire::kSector, it->second.data(), wire::kSector);
        }
        succeeded();
        return true;
    }
    bool write(std::uint64_t off, const void* buf, std::size_t n) override {
        ++b_.writes_;
        if (off % wire::kSector || n % wire::kSector) return fail(EINVAL);
        if (off / wire::kSector + n / wire::kSector > d_.sectors) return fail(EIO);
        const auto* in = static_cast<const std::uint8_t*>(buf);
        for (std::size_t i = 0; i < n / wire::kSector; ++i)
            std::memcpy(d_.data[off / wire::kSector + i].data(), in + i * wire::kSector,
                        wire::kSector);
        succeeded();
        return true;
    }

private:
    EmuBackend& b_;
    EmuBackend::PlainDisk& d_;
};

EmuBackend::EmuBackend() {
    // One counter is shared by every backend in the process, so drives of two backends never share
    // an identity prefix.
    static std::atomic<std::uint64_t> next{1};
    instance_ = next++;
    volkit::setDriveBackend(this);
    volkit::setSleepHook([this](std::uint32_t ms) {
        // Every attached enclosure advances by the requested milliseconds, and nothing actually
        // sleeps.
        slept_ += ms;
        for (auto& [e, first] : attached_) e->advance(ms);
    });
}

EmuBackend::~EmuBackend() {
    volkit::setSleepHook({});
    volkit::setDriveBackend(nullptr);
}

void EmuBackend::attach(Enclosure& enclosure, int firstDrive) {
    // Each attach rebuilds every slot, so earlier attaches keep the lower numbers.
    attached_.emplace_back(&enclosure, firstDrive);
    resolve();
}

void EmuBackend::addPlainDisk(int n, std::uint64_t sectors) {
    auto d = std::make_unique<PlainDisk>();
    d->sectors = sectors;
    // A second disk at the same n replaces the first.
    plain_[n] = std::move(d);
    resolve();
}

void EmuBackend::resolve() {
    // The map is rebuilt from scratch. For example, with a plain disk at 1 and an enclosure of
    // three drives attached at 0, the drives get 0, 2 and 3.
    slots_.clear();
    for (std::size_t a = 0; a < attached_.size(); ++a) {
        auto& [e, first] = attached_[a];
        int n = first;
        for (const auto& d : e->drives()) {
            while (n < volkit::kMaxDrives && (plain_.count(n) || slots_.count(n))) ++n;
            // Drives that do not fit below kMaxDrives stay unmapped.
            if (n >= volkit::kMaxDrives) break;
            slots_[n] = Slot{e, a, d.name};
        }
    }
}

volkit::DrivePtr EmuBackend::open(int n) {
    // Plain disks take precedence over enclosure slots with the same number.
    if (auto p = plain_.find(n); p != plain_.end())
        return std::make_unique<PlainDrive>(*this, *p->second,
                                            identityPrefix() + "plain" + std::to_string(n));
    auto s = slots_.find(n);
    if (s == slots_.end()) return nullptr;
    // A drive that vanished since the last resolve cannot be opened.
    for (const auto& d : s->second.enclosure->drives())
        if (d.name == s->second.drive)
            // Known by the data it presents (an array's or a disk's serial),
            // as a disk is by its by-id name, and by the enclosure: two
            // enclosures may hold disks of equal serials.
            return std::make_unique<EmuDrive>(
                *this, *s->second.enclosure, d.name,
                identityPrefix() + std::to_string(s->second.attachIndex) + "/" + d.key);
    // The slot's drive is no longer among those the enclosure presents.
    return nullptr;
}

std::string EmuBackend::identityPrefix() const { return "emu/" + std::to_string(instance_) + "/"; }

std::string EmuBackend::driveName(int n) const {
    if (plain_.count(n)) return "plain";
    auto s = slots_.find(n);
    return s == slots_.end() ? "" : s->second.drive;
}

}  // namespace emu
