// Array health: status from the members, rebuilds onto spares and returning
// disks, and the progress of a rebuild with emulator time.
#include <algorithm>
#include <cmath>

#include "model.h"

namespace emu {
namespace {

// Says whether a level keeps redundancy, which is every level except RAID 0 and JBOD. Only such
// arrays rebuild a member from the others, so plug uses this to choose between rebuilding and
// online, and to limit blank-disk adoption to redundant arrays.
bool redundant(const Array& a) { return a.level != kRaid0 && a.level != kJbod; }

// Decides from member states whether the array has lost its data; a rebuilding member counts as
// bad, the same as a missing one. Example: a four-member RAID 1 with members 0 and 2 bad is not
// broken, because pairs 0-1 and 2-3 each keep one side, but with members 0 and 1 bad it is.
bool broken(const Array& a) {
    std::vector<bool> bad;
    for (const Member& m : a.members) bad.push_back(m.state != kMemberOnline);
    const auto badCount = std::count(bad.begin(), bad.end(), true);
    switch (a.level) {
        case kRaid0:
        case kJbod:
            return badCount > 0;
        case kRaid1:
            if (bad.size() == 4) return (bad[0] && bad[1]) || (bad[2] && bad[3]);
            // A two-member mirror breaks only when every member is bad.
            return badCount == static_cast<long>(bad.size());
        case kClone:
            return badCount == static_cast<long>(bad.size());
        default:
            return badCount > 1;  // RAID 3 and RAID 5 survive one loss
    }
}

}  // namespace

// A four-member RAID 1 is named RAID 10, matching rebuildTotal and capacityFor, which treat that
// shape as two mirror pairs.
std::string levelName(std::uint8_t level, std::size_t members) {
    switch (level) {
        case kRaid0:
            return "RAID 0";
        case kRaid1:
            return members == 4 ? "RAID 10" : "RAID 1";
        case kJbod:
            return "JBOD";
        case kRaid3:
            return "RAID 3";
        case kClone:
            return "CLONE";
        case kRaid5:
            return "RAID 5";
        default:
            return "unknown";
    }
}

// Used when no pending name exists; the default case puts the decimal level code into the name.
std::string Model::defaultArrayName(const Array& a) const {
    switch (a.level) {
        case kJbod:
            return "VK Large Volume";  // spans disks: one large volume
        case kClone:
            return "VK Clone Volume";
        case kRaid1:
            return a.members.size() == 4 ? "VK RAID10 Volume" : "VK RAID1 Volume";
        default:
            return "VK RAID" + std::to_string(a.level) + " Volume";
    }
}

// Units a rebuild must copy before its target goes online, never below 1. Example: capacity 1000
// needs 500 units on a four-member RAID 1 and 1000 on a two-member one.
std::uint32_t Model::rebuildTotal(const Array& a) {
    std::uint32_t total = a.capacity;
    if (a.level == kRaid1 && a.members.size() == 4) total >>= 1;  // one mirror pair at a time
    return std::max<std::uint32_t>(total, 1);
}

// Recomputes status and rebuild target from member states, in this order: broken, already
// rebuilding, missing with a usable spare, missing with none, normal. An empty slot is left alone,
// and at() throws for a raid index outside the table.
void Model::refreshArray(int raid) {
    auto& slot = state.arrays.at(static_cast<std::size_t>(raid));
    if (!slot) return;
    Array& a = *slot;
    const std::uint8_t oldStatus = a.status;
    const std::uint8_t oldTarget = a.rebuildTarget;
    // Progress and carry reset only when the target changes, so an ongoing rebuild keeps its
    // progress. The RAID-changed bit for this port is raised only on a real change, so repeated
    // refreshes stay quiet.
    auto finish = [&](std::uint8_t status, std::uint8_t target) {
        a.status = status;
        if (target != a.rebuildTarget) a.rebuildProgress = 0, a.rebuildCarry = 0;
        a.rebuildTarget = target;
        if (a.status != oldStatus || a.rebuildTarget != oldTarget)
            setNotify(kNotifyRaidChanged, static_cast<std::uint8_t>(1u << raid));
    };

    if (broken(a)) {
        // A rebuild cannot go on without its source: the target is lost too.
        for (Member& m : a.members)
            if (m.state == kMemberRebuilding) m.state = kMemberMissing;
        // A broken array has no rebuild target.
        return finish(kBroken, kNoMember);
    }
    // An ongoing rebuild wins: the first rebuilding member stays the target.
    for (std::size_t m = 0; m < a.members.size(); ++m)
        if (a.members[m].state == kMemberRebuilding)
            return finish(kRebuilding, static_cast<std::uint8_t>(m));
    // Only the first missing member is handled here. Others wait until advance finishes the
    // rebuild and calls refreshArray again.
    for (std::size_t m = 0; m < a.members.size(); ++m) {
        Member& mb = a.members[m];
        if (mb.state != kMemberMissing) continue;
        // A spare of this array takes the missing member's place.
        for (std::size_t p = 0; p < state.ports.size(); ++p) {
            auto& d = state.ports[p];
            if (!d) continue;
            // Each disk has two pages. A spare qualifies when it carries this array's serial and
            // is at least the member's size.
            for (std::size_t pg = 0; pg < 2; ++pg) {
                Page& page = d->pages[pg];
                if (page.kind != kPageSpare || page.arraySerial != a.serial || page.size < mb.size)
                    continue;
                page.kind = kPageMember;
                page.raid = static_cast<std::uint8_t>(raid);
                page.member = static_cast<std::uint8_t>(m);
                // The member keeps its own size even if the spare page is larger, and sits at the
                // spare page's base on that port.
                mb = Member{kMemberRebuilding, static_cast<std::uint8_t>(p),
                            static_cast<std::uint8_t>(pg), page.base, mb.size};
                return finish(kRebuilding, static_cast<std::uint8_t>(m));
            }
        }
        return finish(kDegraded, kNoMember);
    }
    finish(kNormal, kNoMember);
}

// Moves the emulator clock and advances each rebuilding array at rebuildUnitsPerSecond, carrying
// fractions between calls. Example: 2.5 units/s for 300 ms gains 0.75, giving whole 0 and carry
// 0.75; another 300 ms gives 1.5, so whole 1 and carry 0.5.
void Model::advance(std::uint64_t ms) {
    state.nowMs += ms;
    for (int r = 0; r < kRaidPorts; ++r) {
        auto& slot = state.arrays[static_cast<std::size_t>(r)];
        // Skips arrays whose target is kNoMember or otherwise outside the member list.
        if (!slot || slot->status != kRebuilding || slot->rebuildTarget >= slot->members.size())
            continue;
        Array& a = *slot;
        const double gained =
            state.rebuildUnitsPerSecond * static_cast<double>(ms) / 1000.0 + a.rebuildCarry;
        const double whole = std::floor(gained);
        a.rebuildCarry = gained - whole;
        const std::uint32_t total = rebuildTotal(a);
        const double next = static_cast<double>(a.rebuildProgress) + whole;
        if (next < total) {
            a.rebuildProgress = static_cast<std::uint32_t>(next);
            continue;
        }
        // Units past the total are dropped. refreshArray then picks the next missing member or
        // returns the array to normal.
        a.members[a.rebuildTarget].state = kMemberOnline;
        a.rebuildProgress = 0;
        a.rebuildCarry = 0;
        refreshArray(r);
    }
}

// Returns false for a port out of range or already empty.
bool Model::unplug(int port) {
    if (port < 0 || port >= kSataPorts) return false;
    auto& slot = state.ports[static_cast<std::size_t>(port)];
    if (!slot) return false;
    Disk d = std::move(*slot);
    slot.reset();
    std::vector<int> touched;
    for (const Page& p : d.pages) {
        if (p.kind != kPageMember || p.raid >= kRaidPorts) continue;
        auto& a = state.arrays[p.raid];
        // Pages of an array that is gone or was replaced under a new serial are skipped and stay
        // on the disk; plug clears them later.
        if (!a || a->serial != p.arraySerial || p.member >= a->members.size()) continue;
        a->members[p.member].state = kMemberMissing;
        touched.push_back(p.raid);
    }
    // The disk keeps its metadata: plugged back in, it finds its array again.
    state.shelf[d.serial] = std::move(d);
    setNotify(kNotifySataChanged, static_cast<std::uint8_t>(1u << port));
    // A disk holding two pages of one array refreshes it twice; the second call finds no change
    // and sends nothing.
    for (int r : touched) refreshArray(r);
    return true;
}

// Refuses a bad port, an empty serial, zero size, an occupied port, or a serial already plugged
// elsewhere. A shelved disk keeps its pages, but its identity fields always come from the recipe,
// so it may return with another size.
bool Model::plug(int port, const DiskRecipe& want) {
    if (port < 0 || port >= kSataPorts || want.serial.empty() || want.sizeUnits == 0) return false;
    auto& slot = state.ports[static_cast<std::size_t>(port)];
    if (slot) return false;
    for (const auto& d : state.ports)
        if (d && d->serial == want.serial) return false;  // one disk cannot be in two ports
    Disk d;
    if (auto it = state.shelf.find(want.serial); it != state.shelf.end()) {
        d = std::move(it->second);
        state.shelf.erase(it);
    }
    d.model = want.model;
    d.serial = want.serial;
    d.firmware = want.firmware;
    d.sizeUnits = want.sizeUnits;

    std::vector<int> touched;
    for (std::size_t pg = 0; pg < 2; ++pg) {
        Page& p = d.pages[pg];
        if (p.kind == kPageUnused) continue;
        auto* a = p.raid < kRaidPorts && state.arrays[p.raid] ? &*state.arrays[p.raid] : nullptr;
        // A page that no longer fits the new size is dropped as well.
        if (!a || a->serial != p.arraySerial || p.base + p.size > d.sizeUnits) {
            p = Page{};  // its array is gone: the disk comes back free
            continue;
        }
        // Spares need no member update.
        if (p.kind == kPageSpare) continue;
        // A member returns only to the slot it left, and only while that slot is still missing.
        if (p.member >= a->members.size() || a->members[p.member].state != kMemberMissing) {
            p = Page{};  // someone else holds its place now
            continue;
        }
        bool othersOnline = false;
        for (std::size_t m = 0; m < a->members.size(); ++m)
            if (m != p.member && a->members[m].state == kMemberOnline) othersOnline = true;
        // Example: a returning RAID 0 member goes straight online, and so does a mirror member
        // whose partner is not online, since there is no source to copy from.
        const bool rebuild = redundant(*a) && othersOnline;
        a->members[p.member] =
            Member{rebuild ? kMemberRebuilding : kMemberOnline, static_cast<std::uint8_t>(port),
                   static_cast<std::uint8_t>(pg), p.base, a->members[p.member].size};
        touched.push_back(p.raid);
    }
    // Runs only when holdsPages reports false after the loop above.
    if (!d.holdsPages()) {
        // A blank disk put where a degraded array lost a member takes its place.
        for (int r = 0; r < kRaidPorts && touched.empty(); ++r) {
            auto& a = state.arrays[static_cast<std::size_t>(r)];
            if (!a || !redundant(*a) || a->status != kDegraded) continue;
            for (std::size_t m = 0; m < a->members.size(); ++m) {
                Member& mb = a->members[m];
                if (mb.state != kMemberMissing || mb.port != port || d.sizeUnits < mb.size)
                    continue;
                // The adopted member is always placed on page 0 at base 0, wherever it lived
                // before.
                d.pages[0] = Page{kPageMember,
                                  static_cast<std::uint8_t>(r),
                                  static_cast<std::uint8_t>(m),
                                  0,
                                  mb.size,
                                  a->serial};
                mb = Member{kMemberRebuilding, static_cast<std::uint8_t>(port), 0, 0, mb.size};
                touched.push_back(r);
                break;
            }
        }
    }
    // The disk must be in its port before refreshArray runs, because refreshArray scans the ports
    // for spares.
    slot = std::move(d);
    setNotify(kNotifySataChanged, static_cast<std::uint8_t>(1u << port));
    for (int r : touched) refreshArray(r);
    return true;
}

void Model::pressButton() { setNotify(kNotifyButton, kButtonBit); }

void Model::raiseSataError(std::uint8_t portMask) {
    setNotify(kNotifySataError, static_cast<std::uint8_t>(portMask & 0x1F));
}

// Lists one drive per array and one per disk for which holdsPages is false, so disks serving
// arrays stay hidden. Sizes are in sectors, multiplied in 64 bits.
std::vector<DriveDesc> Model::drives() const {
    std::vector<DriveDesc> out;
    for (int r = 0; r < kRaidPorts; ++r)
        if (const auto& a = state.arrays[static_cast<std::size_t>(r)])
            out.push_back({"raid" + std::to_string(r), "array-" + a->serial,
                           std::uint64_t{a->capacity} * kUnitSectors});
    for (int p = 0; p < kSataPorts; ++p) {
        const auto& d = state.ports[static_cast<std::size_t>(p)];
        if (d && !d->holdsPages())
            out.push_back({"sata" + std::to_string(p), "disk-" + d->serial,
                           std::uint64_t{d->sizeUnits} * kUnitSectors});
    }
    return out;
}

}  // namespace emu
