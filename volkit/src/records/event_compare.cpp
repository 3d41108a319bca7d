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

// Once kMaxEvents are stored, later events are dropped without notice, so the passes that run last
// lose theirs first. An id of kUnset leaves that field as the caller's array holds it; other ids
// are narrowed to one byte.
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
// memcmp compares exactly this many bytes, so two names match only if every byte agrees, including
// any after a terminator.
constexpr std::size_t kNameBytes = 40;
constexpr std::size_t kSerialBytes = 20;

// Any other port state counts as no disk: such a port is never matched, moved from or reported.
bool holdsDisk(const SataEntry& s) {
    return s.PortState == VOLKIT_PORT_FREE_DISK || s.PortState == VOLKIT_PORT_ARRAY_DISK;
}
// Only page 0 decides, so a disk whose page 1 alone is a spare is not a spare here.
bool isSpare(const SataEntry& s) {
    return s.PortState == VOLKIT_PORT_ARRAY_DISK && s.Page0Kind == VOLKIT_PAGE_SPARE;
}
bool rebuilding(std::uint8_t status) {
    return status == VOLKIT_STATUS_REBUILDING || status == VOLKIT_STATUS_REBUILDING2;
}

// A disk is followed by model and serial, not by port; that is how diskPass recognises a disk that
// moved.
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

// Array indexes come from the controller unchecked. Any index at or past kPorts, say 200, gives
// nullptr, and every caller tests for that.
const RaidEntry* arrayAt(const CtrlInfo& rec, std::uint8_t index) {
    return index < kPorts ? &rec.Raid[index] : nullptr;
}

// A count read from the controller, say 255, is cut to kPorts, so a member scan looks at no more
// than kPorts entries.
int memberCount(const RaidEntry& a) { return std::min<int>(a.MemberCount, kPorts); }

bool hasMemberOn(const RaidEntry& a, int port) {
    for (int i = 0; i < memberCount(a); ++i)
        if (a.Member[i].SataPort == port) return true;
    return false;
}

// The first present array that carries the name and serial; -1 when none.
int arrayNamed(const CtrlInfo& rec, const char* name, const char* serial) {
    for (int m = 0; m < kPorts; ++m)
        if (rec.Raid[m].RaidState != VOLKIT_RAID_NONE && named(rec.Raid[m], name, serial)) return m;
    return -1;
}

// The page is a member of its present array at its own member index, on this
// port and page.
bool listed(const CtrlInfo& rec, int port, int page, std::uint8_t maxKind = 0xFF) {
    const PageView p = pageOf(rec.Sata[port], page);
    // maxKind lets pageMask refuse page kinds numbered above VOLKIT_PAGE_SPARE; the default 0xFF
    // refuses none.
    if (p.kind == VOLKIT_PAGE_UNUSED || p.kind > maxKind) return false;
    const RaidEntry* a = arrayAt(rec, p.raid);
    // The page's array and member index are checked before Member is read. An empty array, or one
    // that is not present, lists nothing.
    if (!a || a->RaidState != VOLKIT_RAID_PRESENT || a->MemberCount == 0 ||
        p.member >= memberCount(*a))
        return false;
    // Membership must agree both ways: the member entry the page names has to point back at this
    // same port and page.
    return a->Member[p.member].SataPort == port && a->Member[p.member].SataPage == page;
}

// The index in `in` of the array `a` held at `index` in the other record:
// the same index when it is the same array, else the first that is, else the
// same index.
int matchArray(const RaidEntry& a, int index, const CtrlInfo& in) {
    // When no slot holds the same array, the original index comes back, so the caller may get a
    // different array or an empty slot.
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
    // The rules are tried in order and the first match decides: spare added, then spare now
    // rebuilding as a member, then join or leave, then spare dropped by a released array. A spare
    // that became a rebuilding member therefore reports rebuilding, not a join.
    const SataEntry& o = before.Sata[oldPort];
    const SataEntry& n = now.Sata[newPort];
    const PageView op = pageOf(o, page);
    const PageView np = pageOf(n, page);
    // pageId equals the page's own bit in pageMask: page 0 gives 1, page 1 gives 2.
    const int pageId = page + 1;
    // na is nullptr when the page's array index is out of range. Each rule below either tests it
    // or first checks listed, which implies it.
    const RaidEntry* na = arrayAt(now, np.raid);
    if (stayed && np.kind == VOLKIT_PAGE_SPARE &&
        (op.kind == VOLKIT_PAGE_UNUSED || op.kind == VOLKIT_PAGE_MEMBER)) {
        trace(page == 0 ? "--> #1 Add spare drive at page0!\n"
                        : "--> #1 Add spare drive at page1!\n");
        // These globals are set even when no array bears the name and no event comes back.
        g_FirstChangeMask = 0;
        g_FirstChangeLatch = 1;
        // RaidID is the index of the array found by name, not the page's own array index.
        const int m = arrayNamed(now, np.name, np.serial);
        return m < 0 ? PageEvent{} : PageEvent{VOLKIT_EVENT_SPARE_ADDED, m};
    }
    // A page that was a spare and is now a member of a rebuilding array carrying its recorded
    // name. RaidID is that array's index, not pageId.
    if (stayed && np.kind == VOLKIT_PAGE_MEMBER && na && rebuilding(na->RaidStatus) &&
        n.PortState == VOLKIT_PORT_ARRAY_DISK && o.PortState == VOLKIT_PORT_ARRAY_DISK &&
        op.kind == VOLKIT_PAGE_SPARE && named(*na, np.name, np.serial)) {
        trace(" --> SPARE disk rebuilding <--\n");
        return {VOLKIT_EVENT_MEMBER_IN_REBUILDING, np.raid};
    }
    if (listed(now, newPort, page)) {
        // Joined unless it was already a member of this very array.
        const RaidEntry* oa = listed(before, oldPort, page) ? arrayAt(before, op.raid) : nullptr;
        // listed(now, ...) held, so na is not null. A page that was already listed in an array
        // with the same name and serial reports nothing.
        if (!oa || !sameArray(*oa, *na)) return {VOLKIT_EVENT_PAGE_JOINED, pageId};
        return {};
    }
    if (listed(before, oldPort, page)) return {VOLKIT_EVENT_PAGES_LEFT, pageId};
    // Only a page that stayed, was a spare and now names a released array reports a removed spare.
    if (stayed && np.kind == VOLKIT_PAGE_MEMBER && na && na->RaidState == VOLKIT_RAID_RELEASED &&
        op.kind == VOLKIT_PAGE_SPARE && o.PortState == VOLKIT_PORT_ARRAY_DISK) {
        trace("--> Delete SPARE disk <--\n");
        return {VOLKIT_EVENT_SPARE_REMOVED, pageId};
    }
    return {};
}

// VOLKIT_EVENT_SPARE_ADDED for a disk that became a spare (dropped when no
// array carries the name its page gives), else VOLKIT_EVENT_DISK_JOINED with
// the pages it now holds.
void spareOrPages(const CtrlInfo& now, int port, const char* spareTrace, EventList& events) {
    const SataEntry& n = now.Sata[port];
    if (n.Page0Kind != VOLKIT_PAGE_SPARE) {
        // RaidID is the page bits; for example, 3 when both pages are in arrays.
        events.add(VOLKIT_EVENT_DISK_JOINED, pageMask(now, port), port);
        return;
    }
    trace(spareTrace, port);
    const int m = arrayNamed(now, n.Page0RaidName, n.Page0RaidSerial);
    if (m >= 0) events.add(VOLKIT_EVENT_SPARE_ADDED, m, port);
}

// Three changes of port state on a disk that stayed are handled. Array to array compares each
// page, free to array reports what it joined, and array to free reports what it left. Any other
// pair gives nothing.
void samePort(const CtrlInfo& before, const CtrlInfo& now, int j, EventList& events) {
    const SataEntry& o = before.Sata[j];
    const SataEntry& n = now.Sata[j];
    if (n.PortState == VOLKIT_PORT_ARRAY_DISK && o.PortState == VOLKIT_PORT_ARRAY_DISK) {
        for (int page = 0; page < 2; ++page) {
            const PageEvent e = comparePage(before, j, now, j, page, true);
            if (e.code) events.add(e.code, e.raidId, j);
        }
    } else if (n.PortState == VOLKIT_PORT_ARRAY_DISK && o.PortState == VOLKIT_PORT_FREE_DISK) {
        trace("HERE#1\n");
        if (o.Page0Kind != VOLKIT_PAGE_SPARE) {
            spareOrPages(now, j, "-> (#2) Add spare disk[%d)\n", events);
            return;
        }
        // A free spare the controller took into an array.
        const RaidEntry* a = arrayAt(now, n.Page0RaidIndex);
        // An out-of-range index gives no event. So does any status other than rebuilding, degraded
        // or normal.
        if (!a) return;
        if (rebuilding(a->RaidStatus)) {
            trace("-> Add global spare in rebuilding (%d)\n", j);
            events.add(VOLKIT_EVENT_MEMBER_IN_REBUILDING, n.Page0RaidIndex, j);
        } else if (a->RaidStatus == VOLKIT_STATUS_DEGRADED) {
            trace("-> Add global spare in degrade (%d)\n", j);
            events.add(VOLKIT_EVENT_MEMBER_IN_DEGRADED, n.Page0RaidIndex, j);
        } else if (a->RaidStatus == VOLKIT_STATUS_NORMAL) {
            spareOrPages(now, j, "-> (#1) Add spare disk[%d)\n", events);
        }
    } else if (n.PortState == VOLKIT_PORT_FREE_DISK && o.PortState == VOLKIT_PORT_ARRAY_DISK) {
        const RaidEntry* oa = arrayAt(before, o.Page0RaidIndex);
        // A disk freed because its array was released reports nothing.
        if (oa && oa->RaidState == VOLKIT_RAID_RELEASED) return;
        const bool spare = o.Page0Kind == VOLKIT_PAGE_SPARE;
        // A removed spare always reports RaidID 1. A member reports the page bits it held before;
        // for example, 2 for page 1 alone.
        const int raidId = spare ? 1 : pageMask(before, j);
        events.add(spare ? VOLKIT_EVENT_SPARE_REMOVED : VOLKIT_EVENT_PAGES_LEFT, raidId, j);
        trace("eventInfo[nUpdateCount].RaidID = %d\n", raidId);
    }
}

// A moved disk reports only joins and leaves: a join under its new port j, a leave under its old
// port l. A free spare moving into an array, or a free disk moving to a free port, gives nothing.
void movedDisk(const CtrlInfo& before, int l, const CtrlInfo& now, int j, EventList& events) {
    const SataEntry& o = before.Sata[l];
    const SataEntry& n = now.Sata[j];
    if (n.PortState == VOLKIT_PORT_ARRAY_DISK && o.PortState == VOLKIT_PORT_ARRAY_DISK) {
        for (int page = 0; page < 2; ++page) {
            const PageEvent e = comparePage(before, l, now, j, page, false);
            if (e.code == VOLKIT_EVENT_PAGE_JOINED) events.add(e.code, e.raidId, j);
            if (e.code == VOLKIT_EVENT_PAGES_LEFT) events.add(e.code, e.raidId, l);
        }
    } else if (n.PortState == VOLKIT_PORT_ARRAY_DISK && o.PortState == VOLKIT_PORT_FREE_DISK &&
               o.Page0Kind != VOLKIT_PAGE_SPARE) {
        trace("HERE#5 (%d)\n", j);
        events.add(VOLKIT_EVENT_DISK_JOINED, pageMask(now, j), j);
    } else if (n.PortState == VOLKIT_PORT_FREE_DISK && o.PortState == VOLKIT_PORT_ARRAY_DISK) {
        trace("HERE#6 (%d)\n", l);
        events.add(VOLKIT_EVENT_PAGES_LEFT, pageMask(before, l), l);
    }
}

void newDisk(const CtrlInfo& now, int j, EventList& events) {
    const SataEntry& n = now.Sata[j];
    if (n.PortState == VOLKIT_PORT_FREE_DISK || isSpare(n)) {
        trace("-> Single disk added (%d)\n", j);
        events.add(VOLKIT_EVENT_DISK_IN, kUnset, j);
        return;
    }
    // The first present array with a member on this port decides. When no array lists the port,
    // the disk reports nothing.
    for (int m = 0; m < kPorts; ++m) {
        const RaidEntry& a = now.Raid[m];
        if (a.RaidState == VOLKIT_RAID_NONE || !hasMemberOn(a, j)) continue;
        if (a.MemberCount == 1) {
            trace("-> Single disk added (%d)\n", j);
            events.add(VOLKIT_EVENT_DISK_IN, kUnset, j);
            return;
        }
        // Any status not named in the switch reports the disk as joining a broken array.
        std::uint32_t code = VOLKIT_EVENT_MEMBER_IN_BROKEN;
        switch (a.RaidStatus) {
            case VOLKIT_STATUS_NORMAL:
                code = VOLKIT_EVENT_MEMBER_IN_NORMAL;
                break;
            case VOLKIT_STATUS_REBUILDING:
                code = VOLKIT_EVENT_MEMBER_IN_REBUILDING;
                break;
            case VOLKIT_STATUS_DEGRADED:
                code = VOLKIT_EVENT_MEMBER_IN_DEGRADED;
                break;
            case VOLKIT_STATUS_REBUILDING2:
                code = VOLKIT_EVENT_MEMBER_IN_REBUILDING2;
                break;
            default:
                break;
        }
        events.add(code, m, j);
        return;
    }
}

// matched is indexed by old port and marks old entries already paired with a disk now. This keeps
// any old disk from being paired twice, and removalPass sees only the unpaired ones.
void diskPass(const CtrlInfo& before, const CtrlInfo& now, bool (&matched)[kPorts],
              EventList& events) {
    for (int j = 0; j < kPorts; ++j) {
        const SataEntry& n = now.Sata[j];
        if (!holdsDisk(n)) continue;
        const SataEntry& o = before.Sata[j];
        // The same disk on the same port is checked first. An old disk that differs stays
        // unmatched, free to be found as moved or reported removed.
        if (!matched[j] && holdsDisk(o) && sameDisk(o, n)) {
            trace("-> PLUG IN: match disk (%d)\n", j);
            matched[j] = true;
            samePort(before, now, j, events);
            continue;
        }
        if (!holdsDisk(o)) matched[j] = true;
        int from = -1;
        // Otherwise, the lowest unmatched old port holding the same model and serial is where the
        // disk moved from.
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

// The event for a member pulled from the array `old`, which is `cur` now; 0
// when its state now gives none. RaidID is the array's index now.
std::uint32_t pulledFrom(const RaidEntry& old, const RaidEntry& cur) {
    // The old status picks the branch and the current status picks the event. Rebuilding before
    // and degraded now gives VOLKIT_EVENT_MEMBER_OUT_REBUILD_DEGRADED; normal before and normal
    // now gives 0.
    const std::uint8_t s = cur.RaidStatus;
    if (rebuilding(old.RaidStatus)) {
        if (s == VOLKIT_STATUS_DEGRADED) return VOLKIT_EVENT_MEMBER_OUT_REBUILD_DEGRADED;
        if (s == VOLKIT_STATUS_BROKEN) return VOLKIT_EVENT_MEMBER_OUT_REBUILD_BROKEN;
        // A rebuild that goes on counts only while the array still has a rebuild target.
        if (s == VOLKIT_STATUS_REBUILDING && cur.RebuildTarget != VOLKIT_REBUILD_TARGET_NONE)
            return VOLKIT_EVENT_MEMBER_OUT_REBUILDING;
        return 0;
    }
    if (s == VOLKIT_STATUS_DEGRADED) return VOLKIT_EVENT_MEMBER_OUT_DEGRADED;
    if (s == VOLKIT_STATUS_BROKEN) return VOLKIT_EVENT_MEMBER_OUT_BROKEN;
    if (s == VOLKIT_STATUS_REBUILDING) return VOLKIT_EVENT_MEMBER_OUT_REBUILDING;
    return 0;
}

void removalPass(const CtrlInfo& before, const CtrlInfo& now, const bool (&matched)[kPorts],
                 EventList& events) {
    for (int f = 0; f < kPorts; ++f) {
        const SataEntry& o = before.Sata[f];
        if (matched[f] || !holdsDisk(o)) continue;
        if (o.PortState == VOLKIT_PORT_FREE_DISK || isSpare(o)) {
            events.add(VOLKIT_EVENT_DISK_OUT, kUnset, f);
            continue;
        }
        for (int m = 0; m < kPorts; ++m) {
            const RaidEntry& oa = before.Raid[m];
            if (oa.RaidState == VOLKIT_RAID_NONE || !hasMemberOn(oa, f)) continue;
            if (oa.MemberCount == 1) {
                events.add(VOLKIT_EVENT_DISK_OUT, m, f);
                break;
            }
            // k is where the array sits now, or slot m when it cannot be found.
            const int k = matchArray(oa, m, now);
            // A zero code moves on to the next array with a member on this port, so a disk in two
            // arrays reports at most one pull.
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
        const bool normal = a.RaidStatus == VOLKIT_STATUS_NORMAL;
        if (a.RaidState == VOLKIT_RAID_NONE || !(normal || rebuilding(a.RaidStatus))) continue;
        const int k = matchArray(a, m, before);
        const RaidEntry& o = before.Raid[k];
        if (normal) {
            // Rebuild done needs the same array in the same slot, rebuilding before and normal
            // now.
            if (k == m && sameArray(o, a) && rebuilding(o.RaidStatus))
                events.add(VOLKIT_EVENT_REBUILD_DONE, m, kUnset);
        } else if (a.RaidStatus == o.RaidStatus && a.RebuildTarget != VOLKIT_REBUILD_TARGET_NONE &&
                   a.RebuildTarget == o.RebuildTarget && a.RebuildTarget < kPorts) {
            // The target is a member index, checked against kPorts before Member is read. DiskID
            // is that member's port.
            events.add(VOLKIT_EVENT_REBUILD_GOES_ON, m, a.Member[a.RebuildTarget].SataPort);
        }
    }
}

}  // namespace

// A page's bit is set when the page is listed as a member of kind up to the spare kind, or is a
// spare on an array disk whose named array is present. For example, page 0 a member and page 1
// unused gives 1.
std::uint8_t pageMask(const CtrlInfo& rec, int port) {
    const SataEntry& s = rec.Sata[port];
    std::uint8_t mask = 0;
    for (int page = 0; page < 2; ++page) {
        const PageView p = pageOf(s, page);
        const bool member = listed(rec, port, page, VOLKIT_PAGE_SPARE);
        const bool spare = s.PortState == VOLKIT_PORT_ARRAY_DISK && p.kind == VOLKIT_PAGE_SPARE &&
                           arrayNamed(rec, p.name, p.serial) >= 0;
        if (member || spare) mask |= static_cast<std::uint8_t>(1u << page);
    }
    return mask;
}

void compareControllers(const CtrlInfo& before, const CtrlInfo& now, EventList& events) {
    // diskPass must run before removalPass, which reads the matched marks it leaves. The order of
    // passes also decides which events fall past the cap.
    bool matched[kPorts] = {};
    diskPass(before, now, matched, events);
    removalPass(before, now, matched, events);
    arrayPass(before, now, events);
}

}  // namespace volkit
