// The payload blocks of the status commands, laid out as the host reads them.
#include "bytes.h"
#include "model.h"

namespace emu {
namespace {

const Array* arrayOfPage(const State& s, const Page& p) {
    if (p.kind == kPageUnused || p.raid >= kRaidPorts) return nullptr;
    const auto& a = s.arrays[p.raid];
    return a && a->serial == p.arraySerial ? &*a : nullptr;
}

}  // namespace

std::uint8_t Model::portState(int port) const {
    const auto& d = state.ports.at(static_cast<std::size_t>(port));
    if (!d) return 0;
    return d->holdsPages() ? 2 : 1;
}

std::array<std::uint8_t, 500> Model::chipInfo() const {
    const Chip& c = state.chip;
    std::array<std::uint8_t, 500> b{};
    bytes::put8(b, 0, c.chipVersion);
    bytes::put8(b, 1, static_cast<std::uint8_t>(c.flashModeBits | (c.monitor ? 0x80 : 0)));
    bytes::put16(b, 2, c.firmwareVersion);
    for (std::size_t i = 0; i < 4; ++i) bytes::put8(b, 4 + i, c.featureBytes[i]);
    bytes::putText(b, 20, 32, c.idString0);
    bytes::putText(b, 52, 32, c.idString1);
    bytes::put8(b, 84, c.monitor ? 1 : 0);
    bytes::put8(b, 85, c.monitorCaps);
    bytes::put32(b, 86, static_cast<std::uint32_t>(c.voltMultiplier));
    bytes::put8(b, 94, c.temperature);
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t off = 104 + 4 * k;
        bytes::put8(b, off, c.volts[k].low);
        bytes::put8(b, off + 1, c.volts[k].high);
        bytes::put8(b, off + 2, c.volts[k].reading);
        bytes::put8(b, off + 3, c.volts[k].scale);
    }
    bytes::put8(b, 117, c.fanExponent);
    bytes::put8(b, 118, c.fanCount);
    bytes::putBytes(b, 148, c.signature);
    bytes::put16(b, 156, c.firmwareDate);
    bytes::put32(b, 160, c.serial);
    bytes::put8(b, 164, c.byte164);
    bytes::putBytes(b, 484, c.notify);
    bytes::put16(b, 494, c.chipId);
    return b;
}

std::array<std::uint8_t, 80> Model::diskRecord(int port) const {
    std::array<std::uint8_t, 80> b{};
    const auto& d = state.ports.at(static_cast<std::size_t>(port));
    if (!d) return b;
    bytes::putAta(b, 0, 40, d->model);
    bytes::putAta(b, 40, 20, d->serial);
    bytes::put32(b, 60, d->sizeUnits);
    bytes::put8(b, 64, static_cast<std::uint8_t>(port));
    for (std::size_t pg = 0; pg < 2; ++pg) {
        const Page& p = d->pages[pg];
        const std::size_t off = 65 + 4 * pg;
        bytes::put8(b, off, p.kind);
        bytes::put8(b, off + 1, p.kind ? p.raid : 0);
        bytes::put8(b, off + 2, p.kind ? p.member : 0);
    }
    bytes::put8(b, 72, portState(port));
    bytes::put8(b, 73, 3);     // link speed generation
    bytes::put8(b, 75, 0x03);  // S.M.A.R.T. and command queueing supported
    bytes::put8(b, 76, 0x01);  // disk identified
    return b;
}

std::array<std::uint8_t, 388> Model::sataPortRecord(int port) const {
    std::array<std::uint8_t, 388> b{};
    bytes::put8(b, 0, static_cast<std::uint8_t>(port));
    const auto& d = state.ports.at(static_cast<std::size_t>(port));
    if (!d) return b;
    bytes::put8(b, 1, portState(port));
    bytes::putAta(b, 4, 40, d->model);
    bytes::putAta(b, 44, 20, d->serial);
    bytes::put32(b, 64, d->sizeUnits);
    bytes::putAta(b, 68, 8, d->firmware);
    for (std::size_t pg = 0; pg < 2; ++pg) {
        const Page& p = d->pages[pg];
        const std::size_t off = 132 + 128 * pg;
        if (p.kind == kPageUnused) continue;
        if (const Array* a = arrayOfPage(state, p)) {
            bytes::putAta(b, off, 40, a->name);
            bytes::putAta(b, off + 40, 20, a->serial);
        }
        bytes::put8(b, off + 66, 0x01);  // page in use
        bytes::put32(b, off + 72, p.base);
        bytes::put32(b, off + 76, p.size);
    }
    return b;
}

std::array<std::uint8_t, 420> Model::raidPortRecord(int raid) const {
    std::array<std::uint8_t, 420> b{};
    bytes::put8(b, 0, static_cast<std::uint8_t>(raid));
    const auto& a = state.arrays.at(static_cast<std::size_t>(raid));
    if (!a) return b;
    bytes::put8(b, 1, 1);
    bytes::putAta(b, 4, 40, a->name);
    bytes::putAta(b, 44, 20, a->serial);
    bytes::put32(b, 64, a->capacity);
    bytes::put8(b, 68, 1);  // array present
    std::uint8_t spares = 0;
    for (const auto& d : state.ports)
        if (d)
            for (const Page& p : d->pages)
                if (p.kind == kPageSpare && p.arraySerial == a->serial) ++spares;
    bytes::put8(b, 69, spares);
    bytes::put8(b, 70, a->status);
    bytes::put8(b, 84, a->level);
    bytes::put8(b, 85, static_cast<std::uint8_t>(a->members.size()));
    bytes::put16(b, 90, a->flags);
    bytes::put8(b, 93, a->rebuildTarget);
    bytes::put16(b, 94, a->optionValue);
    bytes::put32(b, 96, a->rebuildProgress);
    bytes::put8(b, 101, a->priorityBits);
    bytes::put16(b, 102, a->standbyTimer);
    bytes::putBytes(b, 124, a->password);
    bytes::putText(b, 136, 24, a->secondName);
    for (std::size_t m = 0; m < a->members.size() && m < kMaxMembers; ++m) {
        const Member& mb = a->members[m];
        const std::size_t off = 164 + 32 * m;
        bytes::put8(b, off, mb.state);
        bytes::put8(b, off + 4, static_cast<std::uint8_t>(m));
        bytes::put8(b, off + 6, mb.page);
        bytes::put8(b, off + 7, mb.port);
        bytes::put32(b, off + 8, mb.base);
        bytes::put32(b, off + 12, mb.size);
    }
    return b;
}

std::array<std::uint8_t, 96> Model::arraySummary(int raid) const {
    std::array<std::uint8_t, 96> b{};
    const auto& a = state.arrays.at(static_cast<std::size_t>(raid));
    if (!a) return b;
    bytes::putAta(b, 0, 40, a->name);
    bytes::putAta(b, 40, 20, a->serial);
    bytes::put32(b, 60, a->capacity);
    bytes::put8(b, 64, 0x01);  // array present
    bytes::put8(b, 65, a->level);
    // Every array is presented to the host as a drive; 0 would mean a hidden volume.
    bytes::put8(b, 66, 0x01);
    bytes::put8(b, 67, a->status);
    return b;
}

}  // namespace emu
