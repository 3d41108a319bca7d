// The comparison passes of change detection: each disk now against the disks
// before (same port, moved, new), each disk gone, and each array that
// rebuilds or recovered. Indexes read from the controller are checked before
// they select an array or a member.
#include <algorithm>
#include <cstring>

#include "records/controller_event.h"
#include "records/tables.h"
#include "transport/trace.h"

namespace volkit {

void EventList::add(std::uint32_t type, int raidId, int diskId) {
    if (count_ >= kMaxEvents) return;
    EventInfo& e = out_[count_++];
    e.EventType = type;
    e.Controller = controller_;
    if (raidId != kUnset) e.RaidID = static_cast<std::uint8_t>(raidId);
    if (diskId != kUnset) e.DiskID = static_cast<std::uint8_t>(diskId);
}

namespace {

constexpr int kUnset = EventList::kUnset;
constexpr std::size_t kNameBytes = 40;
constexpr std::size_t kSerialBytes = 20;
constexpr std::uint8_t kSpare = 3;
constexpr std::uint8_t kFreeArray = 0x81;

bool holdsDisk(const SataEntry& s) { return s.PortState == 1 || s.PortState == 2; }
bool isSpare(const SataEntry& s) { return s.PortState == 2 && s.Page0Kind == kSpare; }
bool rebuilding(std::uint8_t status) { return status == 2 || status == 5; }

bool sameDisk(const SataEntry& a, const SataEntry& b) {
    return std::memcmp(a.ModelName, b.ModelName, kNameBytes) == 0 &&
           std::memcmp(a.SerialNum, b.SerialNum, kSerialBytes) == 0;
}
bool named(const RaidEntry& a, const char* name, const char* serial) {
    return std::memcmp(a.ModelName, name, kNameBytes) == 0 &&
           std::memcmp(a.SerialNum, serial, kSerialBytes) == 0;
}
bool sameArray(const RaidEntry& a, const RaidEntry& b) {
    return named(a, b.ModelName, b.SerialNum);
}

// One page of a disk, by page number.
struct PageView {
    std::uint8_t kind, raid, member;
    const char* name;
    const char* serial;
};
PageView pageOf(const SataEntry& s, int page) {
    if (page == 0)
        return {s.Page0Kind, s.Page0RaidIndex, s.Page0MemberIndex, s.Page0RaidName,
                s.Page0RaidSerial};
    return {s.Page1Kind, s.Page1RaidIndex, s.Page1MemberIndex, s.Page1RaidName, s.Page1RaidSerial};
}

const RaidEntry* arrayAt(const CtrlInfo& rec, std::uint8_t index) {
    return index < kPorts ? &rec.Raid[index] : nullptr;
}

int memberCount(const RaidEntry& a) { return std::min<int>(a.MemberCount, kPorts); }

bool hasMemberOn(const RaidEntry& a, int port) {
    for (int i = 0; i < memberCount(a); ++i)
        if (a.Member[i].SataPort == port) return true;
    return false;
}

// The first present array that carries the name and serial; -1 when none.
int arrayNamed(const CtrlInfo& rec, const char* name, const char* serial) {
    for (int m = 0; m < kPorts; ++m)
        if (rec.Raid[m].RaidState != 0 && named(rec.Raid[m], name, serial)) return m;
    return -1;
}

// The page is a member of its present array at its own member index, on this
// port and page.
bool listed(const CtrlInfo& rec, int port, int page, std::uint8_t maxKind = 0xFF) {
    const PageView p = pageOf(rec.Sata[port], page);
    if (p.kind == 0 || p.kind > maxKind) return false;
    const RaidEntry* a = arrayAt(rec, p.raid);
    if (!a || a->RaidState != 1 || a->MemberCount == 0 || p.member >= memberCount(*a)) return false;
    return a->Member[p.member].SataPort == port && a->Member[p.member].SataPage == page;
}

// The index in `in` of the array `a` held at `index` in the other record:
// the same index when it is the same array, else the first that is, else the
// same index.
int matchArray(const RaidEntry& a, int index, const CtrlInfo& in) {
    if (sameArray(in.Raid[index], a)) return index;
    for (int k = 0; k < kPorts; ++k)
        if (sameArray(in.Raid[k], a)) return k;
    return index;
}

struct PageEvent {
    std::uint32_t code = 0;  // 0: nothing to report
    int raidId = kUnset;
};

// What happened to one page of a disk that stayed (or moved: then only the
// membership rules apply). A page's own RaidID is 1 for page 0, 2 for page 1.
PageEvent comparePage(const CtrlInfo& before, int oldPort, const CtrlInfo& now, int newPort,
                      int page, bool stayed) {
    const SataEntry& o = before.Sata[oldPort];
    const SataEntry& n = now.Sata[newPort];
    const PageView op = pageOf(o, page);
    const PageView np = pageOf(n, page);
    const int pageId = page + 1;
    const RaidEntry* na = arrayAt(now, np.raid);
    if (stayed && np.kind == kSpare && (op.kind == 0 || op.kind == 2)) {
        trace(page == 0 ? "--> #1 Add spare drive at page0!\n"
                        : "--> #1 Add spare drive at page1!\n");
        g_FirstChangeMask = 0;
        g_FirstChangeLatch = 1;
        const int m = arrayNamed(now, np.name, np.serial);
        return m < 0 ? PageEvent{} : PageEvent{24, m};
    }
    if (stayed && np.kind == 2 && na && rebuilding(na->RaidStatus) && n.PortState == 2 &&
        o.PortState == 2 && op.kind == kSpare && named(*na, np.name, np.serial)) {
        trace(" --> SPARE disk rebuilding <--\n");
        return {11, np.raid};
    }
    if (listed(now, newPort, page)) {
        // Joined unless it was already a member of this very array.
        const RaidEntry* oa = listed(before, oldPort, page) ? arrayAt(before, op.raid) : nullptr;
        if (!oa || !sameArray(*oa, *na)) return {21, pageId};
        return {};
    }
    if (listed(before, oldPort, page)) return {23, pageId};
    if (stayed && np.kind == 2 && na && na->RaidState == kFreeArray && op.kind == kSpare &&
        o.PortState == 2) {
        trace("--> Delete SPARE disk <--\n");
        return {25, pageId};
    }
    return {};
}

// Event 24 for a disk that became a spare (dropped when no array carries the
// name its page gives), else event 22 with the pages it now holds.
void spareOrPages(const CtrlInfo& now, int port, const char* spareTrace, EventList& events) {
    const SataEntry& n = now.Sata[port];
    if (n.Page0Kind != kSpare) {
        events.add(22, pageMask(now, port), port);
        return;
    }
    trace(spareTrace, port);
    const int m = arrayNamed(now, n.Page0RaidName, n.Page0RaidSerial);
    if (m >= 0) events.add(24, m, port);
}

void samePort(const CtrlInfo& before, const CtrlInfo& now, int j, EventList& events) {
    const SataEntry& o = before.Sata[j];
    const SataEntry& n = now.Sata[j];
    if (n.PortState == 2 && o.PortState == 2) {
        for (int page = 0; page < 2; ++page) {
            const PageEvent e = comparePage(before, j, now, j, page, true);
            if (e.code) events.add(e.code, e.raidId, j);
        }
    } else if (n.PortState == 2 && o.PortState == 1) {
        trace("HERE#1\n");
        if (o.Page0Kind != kSpare) {
            spareOrPages(now, j, "-> (#2) Add spare disk[%d)\n", events);
            return;
        }
        // A free spare the controller took into an array.
        const RaidEntry* a = arrayAt(now, n.Page0RaidIndex);
        if (!a) return;
        if (rebuilding(a->RaidStatus)) {
            trace("-> Add global spare in rebuilding (%d)\n", j);
            events.add(11, n.Page0RaidIndex, j);
        } else if (a->RaidStatus == 1) {
            trace("-> Add global spare in degrade (%d)\n", j);
            events.add(8, n.Page0RaidIndex, j);
        } else if (a->RaidStatus == 3) {
            spareOrPages(now, j, "-> (#1) Add spare disk[%d)\n", events);
        }
    } else if (n.PortState == 1 && o.PortState == 2) {
        const RaidEntry* oa = arrayAt(before, o.Page0RaidIndex);
        if (oa && oa->RaidState == kFreeArray) return;
        const int raidId = o.Page0Kind == kSpare ? 1 : pageMask(before, j);
        events.add(o.Page0Kind == kSpare ? 25 : 23, raidId, j);
        trace("eventInfo[nUpdateCount].RaidID = %d\n", raidId);
    }
}

void movedDisk(const CtrlInfo& before, int l, const CtrlInfo& now, int j, EventList& events) {
    const SataEntry& o = before.Sata[l];
    const SataEntry& n = now.Sata[j];
    if (n.PortState == 2 && o.PortState == 2) {
        for (int page = 0; page < 2; ++page) {
            const PageEvent e = comparePage(before, l, now, j, page, false);
            if (e.code == 21) events.add(21, e.raidId, j);
            if (e.code == 23) events.add(23, e.raidId, l);
        }
    } else if (n.PortState == 2 && o.PortState == 1 && o.Page0Kind != kSpare) {
        trace("HERE#5 (%d)\n", j);
        events.add(22, pageMask(now, j), j);
    } else if (n.PortState == 1 && o.PortState == 2) {
        trace("HERE#6 (%d)\n", l);
        events.add(23, pageMask(before, l), l);
    }
}

void newDisk(const CtrlInfo& now, int j, EventList& events) {
    const SataEntry& n = now.Sata[j];
    if (n.PortState == 1 || isSpare(n)) {
        trace("-> Single disk added (%d)\n", j);
        events.add(18, kUnset, j);
        return;
    }
    for (int m = 0; m < kPorts; ++m) {
        const RaidEntry& a = now.Raid[m];
        if (a.RaidState == 0 || !hasMemberOn(a, j)) continue;
        if (a.MemberCount == 1) {
            trace("-> Single disk added (%d)\n", j);
            events.add(18, kUnset, j);
            return;
        }
        std::uint32_t code = 5;
        switch (a.RaidStatus) {
            case 3:
                code = 3;
                break;
            case 2:
                code = 11;
                break;
            case 1:
                code = 8;
                break;
            case 5:
                code = 14;
                break;
            default:
                break;
        }
        events.add(code, m, j);
        return;
    }
}

void diskPass(const CtrlInfo& before, const CtrlInfo& now, bool (&matched)[kPorts],
              EventList& events) {
    for (int j = 0; j < kPorts; ++j) {
        const SataEntry& n = now.Sata[j];
        if (!holdsDisk(n)) continue;
        const SataEntry& o = before.Sata[j];
        if (!matched[j] && holdsDisk(o) && sameDisk(o, n)) {
            trace("-> PLUG IN: match disk (%d)\n", j);
            matched[j] = true;
            samePort(before, now, j, events);
            continue;
        }
        if (!holdsDisk(o)) matched[j] = true;
        int from = -1;
        for (int l = 0; l < kPorts && from < 0; ++l)
            if (!matched[l] && holdsDisk(before.Sata[l]) && sameDisk(before.Sata[l], n)) from = l;
        if (from >= 0) {
            trace("HERE#4 (%d)\n", from);
            matched[from] = true;
            movedDisk(before, from, now, j, events);
            continue;
        }
        newDisk(now, j, events);
    }
}

// The event for a member pulled from old array m, or 0 when its state now
// gives none. RaidID is the array's index now.
std::uint32_t pulledFrom(const RaidEntry& old, const RaidEntry& cur) {
    const std::uint8_t s = cur.RaidStatus;
    if (rebuilding(old.RaidStatus)) {
        if (s == 1) return 10;
        if (s == 0) return 7;
        if (s == 2 && cur.RebuildTarget != kNoRebuildTarget) return 12;
        return 0;
    }
    if (s == 1) return 9;
    if (s == 0) return 6;
    if (s == 2) return 12;
    return 0;
}

void removalPass(const CtrlInfo& before, const CtrlInfo& now, const bool (&matched)[kPorts],
                 EventList& events) {
    for (int f = 0; f < kPorts; ++f) {
        const SataEntry& o = before.Sata[f];
        if (matched[f] || !holdsDisk(o)) continue;
        if (o.PortState == 1 || isSpare(o)) {
            events.add(19, kUnset, f);
            continue;
        }
        for (int m = 0; m < kPorts; ++m) {
            const RaidEntry& oa = before.Raid[m];
            if (oa.RaidState == 0 || !hasMemberOn(oa, f)) continue;
            if (oa.MemberCount == 1) {
                events.add(19, m, f);
                break;
            }
            const int k = matchArray(oa, m, now);
            if (const std::uint32_t code = pulledFrom(oa, now.Raid[k])) {
                events.add(code, k, f);
                break;
            }
        }
    }
}

void arrayPass(const CtrlInfo& before, const CtrlInfo& now, EventList& events) {
    for (int m = 0; m < kPorts; ++m) {
        const RaidEntry& a = now.Raid[m];
        if (a.RaidState == 0 || !(a.RaidStatus == 3 || rebuilding(a.RaidStatus))) continue;
        const int k = matchArray(a, m, before);
        const RaidEntry& o = before.Raid[k];
        if (a.RaidStatus == 3) {
            if (k == m && sameArray(o, a) && rebuilding(o.RaidStatus)) events.add(4, m, kUnset);
        } else if (a.RaidStatus == o.RaidStatus && a.RebuildTarget != kNoRebuildTarget &&
                   a.RebuildTarget == o.RebuildTarget && a.RebuildTarget < kPorts) {
            events.add(13, m, a.Member[a.RebuildTarget].SataPort);
        }
    }
}

}  // namespace

std::uint8_t pageMask(const CtrlInfo& rec, int port) {
    const SataEntry& s = rec.Sata[port];
    std::uint8_t mask = 0;
    for (int page = 0; page < 2; ++page) {
        const PageView p = pageOf(s, page);
        const bool member = listed(rec, port, page, kSpare);
        const bool spare =
            s.PortState == 2 && p.kind == kSpare && arrayNamed(rec, p.name, p.serial) >= 0;
        if (member || spare) mask |= static_cast<std::uint8_t>(1u << page);
    }
    return mask;
}

void compareControllers(const CtrlInfo& before, const CtrlInfo& now, EventList& events) {
    bool matched[kPorts] = {};
    diskPass(before, now, matched, events);
    removalPass(before, now, matched, events);
    arrayPass(before, now, events);
}

}  // namespace volkit
