// Disks present, arrays present and disks with free space, computed from a
// controller record the caller holds. No device is touched.
#include <cstring>

#include "wire/le.h"
#include "records/tables.h"
#include "volkit.h"

using namespace volkit;

namespace {

constexpr std::uint8_t kFreeArrayState = 0x81;

struct FreeSpace {
    std::uint32_t free = 0;
    std::uint8_t pagesUsed = 0;  // bit 0 page 0, bit 1 page 1
};

bool pageInUse(const CtrlInfo& info, int port, std::uint8_t kind, std::uint8_t raid,
               std::uint8_t member, std::uint8_t page) {
    if (kind == 0 || raid >= kPorts || member >= kPorts) return false;
    const RaidEntry& r = info.Raid[raid];
    if (r.RaidState != 1 || r.MemberCount == 0) return false;
    const MemberEntry& m = r.Member[member];
    return m.SataPort == port && m.SataPage == page;
}

FreeSpace freeSpaceOf(const CtrlInfo& info, int port) {
    const SataEntry& s = info.Sata[port];
    FreeSpace f;
    if (s.PortState == 1) {
        f.free = s.DiskSize;
        return f;
    }
    if (s.PortState != 2) return f;
    std::uint64_t used = 0;
    if (pageInUse(info, port, s.Page0Kind, s.Page0RaidIndex, s.Page0MemberIndex, 0)) {
        f.pagesUsed |= 1;
        used += info.Raid[s.Page0RaidIndex].Member[s.Page0MemberIndex].SegSize;
    }
    if (pageInUse(info, port, s.Page1Kind, s.Page1RaidIndex, s.Page1MemberIndex, 1)) {
        f.pagesUsed |= 2;
        used += info.Raid[s.Page1RaidIndex].Member[s.Page1MemberIndex].SegSize;
    }
    if (f.pagesUsed == 0) {
        const bool freed =
            s.Page0RaidIndex < kPorts && info.Raid[s.Page0RaidIndex].RaidState == kFreeArrayState;
        f.free = freed ? s.DiskSize : 0;
        return f;
    }
    // Segments larger than the disk mean a record we cannot trust: no space,
    // rather than a wrapped-around huge one.
    f.free = used >= s.DiskSize ? 0 : static_cast<std::uint32_t>(s.DiskSize - used);
    return f;
}

}  // namespace

extern "C" VOLKIT_API uint8_t _GetAvailableDisks_(const CtrlInfo* info, uint8_t* ports5) {
    if (!info) return 0;
    std::uint8_t n = 0;
    for (std::uint8_t p = 0; p < kPorts; ++p) {
        const std::uint8_t st = info->Sata[p].PortState;
        if (st != 1 && st != 2 && st != 4) continue;
        if (ports5) ports5[n] = p;
        ++n;
    }
    return n;
}

extern "C" VOLKIT_API uint8_t _GetAvailableRaids_(const CtrlInfo* info, uint8_t* ports5) {
    if (!info) return 0;
    std::uint8_t n = 0;
    for (std::uint8_t r = 0; r < kPorts; ++r) {
        if (info->Raid[r].RaidState != 1) continue;
        if (ports5) ports5[n] = r;
        ++n;
    }
    return n;
}

extern "C" VOLKIT_API uint8_t _GetAvailableFreeDisks_(const CtrlInfo* info, uint8_t flags,
                                                      uint8_t* result30) {
    if (!info) return 0;
    std::uint8_t k = 0;
    for (std::uint8_t p = 0; p < kPorts; ++p) {
        const SataEntry& s = info->Sata[p];
        const bool candidate = s.PortState == 1 || (s.PortState == 2 && s.Page0Kind != 3 &&
                                                    s.Page0Kind != 4 && s.Page1Kind != 4);
        if (!candidate) continue;
        const FreeSpace f = freeSpaceOf(*info, p);
        const bool accept = f.free > 32 && ((flags & 0x80) ? f.pagesUsed != 3 : f.pagesUsed == 0);
        if (!accept) continue;
        if (result30) {
            result30[k] = p;
            result30[5 + k] = f.pagesUsed;
            le::store32(result30 + 10 + 4 * k, f.free);
        }
        ++k;
    }
    return k;
}
