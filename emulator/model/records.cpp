// The payload blocks of the status commands, laid out as the host reads them.
#include "bytes.h"
#include "model.h"

namespace emu {
namespace {

namespace as = volkit::arraysum;
namespace ci = volkit::chipinfo;
namespace dr = volkit::diskrec;
namespace rp = volkit::raidport;
namespace sp = volkit::sataport;

// A page leads to an array only when that RAID port holds an array whose serial matches the
// page's. A page left over from a replaced array yields null. The raid index is range-checked
// before the lookup.
const Array* arrayOfPage(const State& s, const Page& p) {
    if (p.kind == kPageUnused || p.raid >= kRaidPorts) return nullptr;
    const auto& a = s.arrays[p.raid];
    return a && a->serial == p.arraySerial ? &*a : nullptr;
}

}  // namespace

// Returns 0 for an empty port, 2 when the disk holds pages, and 1 otherwise.
std::uint8_t Model::portState(int port) const {
    const auto& d = state.ports.at(static_cast<std::size_t>(port));
    if (!d) return 0;
    return d->holdsPages() ? 2 : 1;
}

std::array<std::uint8_t, ci::kSize> Model::chipInfo() const {
    const Chip& c = state.chip;
    // Zero-initialised, so any offset not written below reads as 0.
    std::array<std::uint8_t, ci::kSize> b{};
    bytes::put8(b, ci::kChipVersion, c.chipVersion);
    // The monitor flag is ORed into the flash mode byte and is also reported on its own at the
    // monitor-present offset.
    bytes::put8(b, ci::kFlashMode,
                static_cast<std::uint8_t>(c.flashModeBits | (c.monitor ? ci::kFlashMonitor : 0)));
    bytes::put16(b, ci::kFirmwareVersion, c.firmwareVersion);
    bytes::putBytes(b, ci::kFeatures, c.featureBytes);
    bytes::putText(b, ci::kIdString0, ci::kIdStringSize, c.idString0);
    bytes::putText(b, ci::kIdString1, ci::kIdStringSize, c.idString1);
    bytes::put8(b, ci::kMonitorPresent, c.monitor ? 1 : 0);
    bytes::put8(b, ci::kMonitorCaps, c.monitorCaps);
    bytes::put32(b, ci::kVoltMultiplier, static_cast<std::uint32_t>(c.voltMultiplier));
    bytes::put8(b, ci::kTemperature, c.temperature);
    for (std::size_t k = 0; k < ci::kVoltageCount; ++k) {
        // voltage(k) gives the start of channel k, and each channel takes four bytes.
        const std::size_t off = ci::voltage(k);
        bytes::put8(b, off + ci::kVoltLow, c.volts[k].low);
        bytes::put8(b, off + ci::kVoltHigh, c.volts[k].high);
        bytes::put8(b, off + ci::kVoltReading, c.volts[k].reading);
        bytes::put8(b, off + ci::kVoltScale, c.volts[k].scale);
    }
    bytes::put8(b, ci::kFanExponent, c.fanExponent);
    bytes::put8(b, ci::kFanCount, c.fanCount);
    bytes::putBytes(b, ci::kSignature, c.signature);
    bytes::put16(b, ci::kFirmwareDate, c.firmwareDate);
    bytes::put32(b, ci::kSerial, c.serial);
    bytes::put8(b, ci::kBlankMark, c.byte164);
    bytes::putBytes(b, ci::kNotify, c.notify);
    bytes::put16(b, ci::kChipId, c.chipId);
    return b;
}

std::array<std::uint8_t, dr::kSize> Model::diskRecord(int port) const {
    std::array<std::uint8_t, dr::kSize> b{};
    const auto& d = state.ports.at(static_cast<std::size_t>(port));
    // An empty port returns all zeros, without even the port number, unlike sataPortRecord.
    if (!d) return b;
    bytes::putAta(b, dr::kModel, dr::kModelSize, d->model);
    bytes::putAta(b, dr::kSerial, dr::kSerialSize, d->serial);
    bytes::put32(b, dr::kDiskSize, d->sizeUnits);
    bytes::put8(b, dr::kPort, static_cast<std::uint8_t>(port));
    for (std::size_t pg = 0; pg < dr::kPageCount; ++pg) {
        const Page& p = d->pages[pg];
        const std::size_t off = dr::page(pg);
        bytes::put8(b, off + dr::kPageKind, p.kind);
        // Unused pages report 0 for RAID and member index, whatever values they store.
        bytes::put8(b, off + dr::kPageRaidIndex, p.kind ? p.raid : 0);
        bytes::put8(b, off + dr::kPageMemberIndex, p.kind ? p.member : 0);
    }
    bytes::put8(b, dr::kPortState, portState(port));
    bytes::put8(b, dr::kAttrA, 3);        // link speed generation
    bytes::put8(b, dr::kFlagsLow, 0x03);  // S.M.A.R.T. and command queueing supported
    bytes::put8(b, dr::kDiskBit, 0x01);   // disk identified
    return b;
}

std::array<std::uint8_t, sp::kSize> Model::sataPortRecord(int port) const {
    std::array<std::uint8_t, sp::kSize> b{};
    // Written before the empty-port check, so even an empty port's record names its port.
    bytes::put8(b, sp::kPort, static_cast<std::uint8_t>(port));
    const auto& d = state.ports.at(static_cast<std::size_t>(port));
    if (!d) return b;
    bytes::put8(b, sp::kPortState, portState(port));
    bytes::putAta(b, sp::kModel, sp::kModelSize, d->model);
    bytes::putAta(b, sp::kSerial, sp::kSerialSize, d->serial);
    bytes::put32(b, sp::kDiskSize, d->sizeUnits);
    bytes::putAta(b, sp::kFirmwareRev, sp::kFirmwareRevSize, d->firmware);
    for (std::size_t pg = 0; pg < sp::kPageCount; ++pg) {
        const Page& p = d->pages[pg];
        const std::size_t off = sp::page(pg);
        // Unused pages leave their slot all zeros.
        if (p.kind == kPageUnused) continue;
        // The name and serial appear only when the page's array still exists with a matching
        // serial. The used flag, base and size are written either way.
        if (const Array* a = arrayOfPage(state, p)) {
            bytes::putAta(b, off + sp::kRaidName, sp::kRaidNameSize, a->name);
            bytes::putAta(b, off + sp::kRaidSerial, sp::kRaidSerialSize, a->serial);
        }
        bytes::put8(b, off + sp::kUsed, 0x01);
        bytes::put32(b, off + sp::kSegBase, p.base);
        bytes::put32(b, off + sp::kSegSize, p.size);
    }
    return b;
}

std::array<std::uint8_t, rp::kSize> Model::raidPortRecord(int raid) const {
    std::array<std::uint8_t, rp::kSize> b{};
    // The port number is written even when no array sits on this RAID port.
    bytes::put8(b, rp::kRaidPort, static_cast<std::uint8_t>(raid));
    const auto& a = state.arrays.at(static_cast<std::size_t>(raid));
    if (!a) return b;
    bytes::put8(b, rp::kAttrA, 1);
    bytes::putAta(b, rp::kModel, rp::kModelSize, a->name);
    bytes::putAta(b, rp::kSerial, rp::kSerialSize, a->serial);
    bytes::put32(b, rp::kCapacity, a->capacity);
    bytes::put8(b, rp::kRaidState, 1);  // array present
    std::uint8_t spares = 0;
    // Counts spare pages across every port that carry this array's serial. A disk with two such
    // pages counts twice.
    for (const auto& d : state.ports)
        if (d)
            for (const Page& p : d->pages)
                if (p.kind == kPageSpare && p.arraySerial == a->serial) ++spares;
    bytes::put8(b, rp::kAttrC, spares);
    bytes::put8(b, rp::kStatus, a->status);
    bytes::put8(b, rp::kLevel, a->level);
    bytes::put8(b, rp::kMemberCount, static_cast<std::uint8_t>(a->members.size()));
    bytes::put16(b, rp::kFlags, a->flags);
    bytes::put8(b, rp::kRebuildTarget, a->rebuildTarget);
    bytes::put16(b, rp::kAttrF, a->optionValue);
    bytes::put32(b, rp::kRebuildProgress, a->rebuildProgress);
    bytes::put8(b, rp::kRebuildPriority, a->priorityBits);
    bytes::put16(b, rp::kStandbyTimer, a->standbyTimer);
    bytes::putBytes(b, rp::kPassword, a->password);
    bytes::putText(b, rp::kSecondName, rp::kSecondNameSize, a->secondName);
    // Also bounded by kMaxMembers, so member offsets never pass the last member slot.
    for (std::size_t m = 0; m < a->members.size() && m < kMaxMembers; ++m) {
        const Member& mb = a->members[m];
        const std::size_t off = rp::member(m);
        bytes::put8(b, off + rp::kMemberAttrA, mb.state);
        // Reports the member's position in the members list.
        bytes::put8(b, off + rp::kMemberAttrB, static_cast<std::uint8_t>(m));
        bytes::put8(b, off + rp::kSataPage, mb.page);
        bytes::put8(b, off + rp::kSataPort, mb.port);
        bytes::put32(b, off + rp::kSegBase, mb.base);
        bytes::put32(b, off + rp::kSegSize, mb.size);
    }
    return b;
}

std::array<std::uint8_t, as::kSize> Model::arraySummary(int raid) const {
    std::array<std::uint8_t, as::kSize> b{};
    const auto& a = state.arrays.at(static_cast<std::size_t>(raid));
    // An empty RAID port returns all zeros.
    if (!a) return b;
    bytes::putAta(b, as::kModel, as::kModelSize, a->name);
    bytes::putAta(b, as::kSerial, as::kSerialSize, a->serial);
    bytes::put32(b, as::kCapacity, a->capacity);
    bytes::put8(b, as::kPresent, 0x01);
    bytes::put8(b, as::kLevel, a->level);
    // Every array is presented to the host as a drive; 0 would mean a hidden volume.
    bytes::put8(b, as::kAsDrive, 0x01);
    bytes::put8(b, as::kStatus, a->status);
    return b;
}

}  // namespace emu
