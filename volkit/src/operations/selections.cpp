// Disks present, arrays present and disks with free space, computed from a
// controller record the caller holds. No device is touched.
#include <cstring>

#include "records/tables.h"
#include "volkit.h"
#include "wire/le.h"

using namespace volkit;

namespace {

// A port state the records name no VOLKIT_PORT_* for; its disk counts as
// present all the same.
constexpr std::uint8_t kPortStateOther = 4;

// The flags bit of GetAvailableFreeDisks that lets a disk with one page in
// use through, and where its result array keeps the pages used and the free
// space of the k-th disk (after the port numbers at 0).
constexpr std::uint8_t kOnePageFree = 0x80;
constexpr std::size_t kResultPages = VOLKIT_SATA_PORTS;
constexpr std::size_t kResultFree = 2 * VOLKIT_SATA_PORTS;

struct FreeSpace {
    std::uint32_t free = 0;
    std::uint8_t pagesUsed = 0;  // bit 0 page 0, bit 1 page 1
};

bool pageInUse(const CtrlInfo& info, int port, std::uint8_t kind, std::uint8_t raid,
               std::uint8_t member, std::uint8_t page) {
    if (kind == VOLKIT_PAGE_UNUSED || raid >= kPorts || member >= kPorts) return false;
    const RaidEntry& r = info.Raid[raid];
    if (r.RaidState != VOLKIT_RAID_PRESENT || r.MemberCount == 0) return false;
    const MemberEntry& m = r.Member[member];
    return m.SataPort == port && m.SataPage == page;
}

FreeSpace freeSpaceOf(const CtrlInfo& info, int port) {
    const SataEntry& s = info.Sata[port];
    FreeSpace f;
    if (s.PortState == VOLKIT_PORT_FREE_DISK) {
        f.free = s.DiskSize;
        return f;
    }
    if (s.PortState != VOLKIT_PORT_ARRAY_DISK) return f;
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
        const bool freed = s.Page0RaidIndex < kPorts &&
                           info.Raid[s.Page0RaidIndex].RaidState == VOLKIT_RAID_RELEASED;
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
        if (st != VOLKIT_PORT_FREE_DISK && st != VOLKIT_PORT_ARRAY_DISK && st != kPortStateOther)
            continue;
        if (ports5) ports5[n] = p;
        ++n;
    }
    return n;
}

extern "C" VOLKIT_API uint8_t _GetAvailableRaids_(const CtrlInfo* info, uint8_t* ports5) {
    if (!info) return 0;
    std::uint8_t n = 0;
    for (std::uint8_t r = 0; r < kPorts; ++r) {
        if (info->Raid[r].RaidState != VOLKIT_RAID_PRESENT) continue;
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
        const bool candidate =
            s.PortState == VOLKIT_PORT_FREE_DISK ||
            (s.PortState == VOLKIT_PORT_ARRAY_DISK && s.Page0Kind != VOLKIT_PAGE_SPARE &&
             s.Page0Kind != VOLKIT_PAGE_NOT_ATTACHED && s.Page1Kind != VOLKIT_PAGE_NOT_ATTACHED);
        if (!candidate) continue;
        const FreeSpace f = freeSpaceOf(*info, p);
        const bool accept =
            f.free > 32 && ((flags & kOnePageFree) ? f.pagesUsed != 3 : f.pagesUsed == 0);
        if (!accept) continue;
        if (result30) {
            result30[k] = p;
            result30[kResultPages + k] = f.pagesUsed;
            le::store32(result30 + kResultFree + 4 * k, f.free);
        }
        ++k;
    }
    return k;
}
