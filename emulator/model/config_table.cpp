// Configuration tables: the disk entries' operation codes create, delete and
// release arrays and add or remove spares. A table is applied whole or not
// at all; a refused table leaves the layout as it was.
#include <algorithm>
#include <cstdio>
#include <set>

#include "bytes.h"
#include "model.h"
#include "wire/config_table_layout.h"

namespace emu {
namespace {

namespace ct = volkit::cfgtable;
namespace de = volkit::cfgtable::disk;
namespace ae = volkit::cfgtable::array;
static_assert(std::tuple_size_v<decltype(Array::tag)> == ae::kArrayTagSize);

namespace opr = volkit::cfgtable::opr;

// One decoded disk entry of the table; only entries with a nonzero operation code are kept.
struct DiskEntry {
    std::uint8_t opr, group, index, port, page;
    std::uint16_t flag;
    std::uint32_t base, size;
};

// Thrown anywhere inside applyConfig to abandon the table; why becomes lastConfigError.
struct Refused {
    std::string why;
};

// Usable units for a level, mostly from the smallest segment. Example with sizes 100, 120 and 150:
// RAID 0 gives 300, RAID 5 200, JBOD 370, clone 100. A four-member RAID 1 with smallest 100 gives
// 200. No sizes give 0.
std::uint32_t capacityFor(std::uint8_t level, const std::vector<std::uint32_t>& sizes) {
    if (sizes.empty()) return 0;
    const std::uint32_t s = *std::min_element(sizes.begin(), sizes.end());
    const auto n = static_cast<std::uint32_t>(sizes.size());
    switch (level) {
        case kRaid0:
            return n * s;
        case kRaid1:
            return n == 4 ? 2 * s : s;
        case kJbod: {
            std::uint32_t sum = 0;
            for (auto v : sizes) sum += v;
            return sum;
        }
        case kRaid3:
        case kRaid5:
            return (n - 1) * s;
        case kClone:
            return s;
        default:
            return 0;
    }
}

// Allowed member counts per level; an unknown level never fits, so its creation is refused.
bool membersFit(std::uint8_t level, std::size_t n) {
    switch (level) {
        case kRaid0:
        case kJbod:
        case kClone:
            return n >= 2 && n <= 5;
        case kRaid1:
            return n == 2 || n == 4;
        case kRaid3:
        case kRaid5:
            return n >= 3 && n <= 5;
        default:
            return false;
    }
}

// The segment [base, base + size) must lie on the disk and miss the other page.
void checkSegment(const Disk& d, std::uint8_t page, std::uint32_t base, std::uint32_t size) {
    if (page > 1) throw Refused{"page must be 0 or 1"};
    // The subtraction runs only after base is known to be at most sizeUnits, so it cannot wrap.
    // Example: on a disk of 1000, base 900 with size 200 is refused.
    if (size == 0 || base > d.sizeUnits || size > d.sizeUnits - base)
        throw Refused{"segment does not fit disk " + d.serial};
    if (d.pages[page].kind != kPageUnused)
        throw Refused{"page " + std::to_string(page) + " of disk " + d.serial + " is in use"};
    const Page& other = d.pages[page ^ 1];
    // Segments are half-open, so another page at [0, 500) allows a segment starting at 500.
    if (other.kind != kPageUnused && base < other.base + other.size && other.base < base + size)
        throw Refused{"segment overlaps the other page of disk " + d.serial};
}

}  // namespace

// Decodes the entries, checks every operation code, then applies deletions, releases, spare
// removals, creations and spare additions in that order on a copy. On success it commits, notifies
// and refreshes each changed port. On refusal it returns false and state is left unchanged.
bool Model::applyConfig(std::span<const std::uint8_t> table, std::uint8_t applyFlag) {
    if (table.size() < ct::kSize) {
        state.lastConfigError = "table too short";
        return false;
    }
    std::vector<DiskEntry> entries;
    for (std::size_t i = 0; i < ct::kDiskEntries; ++i) {
        const std::size_t o = ct::diskEntry(i);
        DiskEntry e{bytes::get8(table, o + de::kOpr),      bytes::get8(table, o + de::kGroupId),
                    bytes::get8(table, o + de::kIndex),    bytes::get8(table, o + de::kSataPort),
                    bytes::get8(table, o + de::kSataPage), bytes::get16(table, o + de::kDiskFlag),
                    bytes::get32(table, o + de::kSegBase), bytes::get32(table, o + de::kSegSize)};
        if (e.opr != 0) entries.push_back(e);
    }

    // pendingNames_ lies outside State and is cleared only on success, so names given before a
    // refused table survive. nextArrayNumber lives in the copy, so a refused table uses up no
    // serial.
    State next = state;  // work on a copy: a refused table changes nothing
    std::set<int> changed;
    try {
        auto diskAt = [&](std::uint8_t port) -> Disk& {
            if (port >= kSataPorts || !next.ports[port])
                throw Refused{"no disk on port " + std::to_string(port)};
            return *next.ports[port];
        };
        // Frees every page, member or spare, that carries the array's serial on plugged disks.
        // Shelved disks keep theirs, and plug drops them later because the serial no longer
        // matches.
        auto clearArray = [&](int r) {
            const std::string serial = next.arrays[static_cast<std::size_t>(r)]->serial;
            for (auto& d : next.ports)
                if (d)
                    for (Page& p : d->pages)
                        if (p.kind != kPageUnused && p.arraySerial == serial) p = Page{};
            next.arrays[static_cast<std::size_t>(r)].reset();
            changed.insert(r);
        };

        // Every operation code is checked before anything is applied.
        for (const auto& e : entries) {
            switch (e.opr) {
                case opr::kCreate:
                case opr::kCreateOption:
                case opr::kCreateSpare:
                case opr::kDelete:
                case opr::kDeleteMirror:
                case opr::kDeleteOption:
                case opr::kRelease:
                case opr::kAddSpare:
                case opr::kAddSpareOption:
                case opr::kRemoveSpare:
                case opr::kRemoveSpareOption:
                    break;
                case opr::kSecondList:
                case opr::kSecondListOption:
                    throw Refused{"entries of a second list are not supported"};
                default: {
                    char buf[48];
                    std::snprintf(buf, sizeof buf, "unknown operation code 0x%02X", e.opr);
                    throw Refused{buf};
                }
            }
        }

        // Deletions first, so that their disks are free for what follows.
        std::set<std::pair<int, int>> deletedMembers;  // (port, page) of arrays already deleted
        for (const auto& e : entries) {
            if (e.opr != opr::kDelete && e.opr != opr::kDeleteMirror && e.opr != opr::kDeleteOption)
                continue;
            int found = -1;
            // The array is found by a member's port and page, taking the lowest RAID port.
            for (int r = 0; r < kRaidPorts && found < 0; ++r)
                if (const auto& a = next.arrays[static_cast<std::size_t>(r)])
                    for (const Member& m : a->members)
                        if (m.port == e.port && m.page == e.page) found = r;
            if (found < 0) {
                // Members of one array come in several entries: the first deleted it.
                if (deletedMembers.count({e.port, e.page})) continue;
                throw Refused{"no array has a member on port " + std::to_string(e.port)};
            }
            // All members' positions are recorded, so later entries of the same array are skipped
            // instead of refused.
            for (const Member& m : next.arrays[static_cast<std::size_t>(found)]->members)
                deletedMembers.insert({m.port, m.page});
            clearArray(found);
        }

        for (const auto& e : entries) {
            // A release naming a bad or empty port is ignored, not refused.
            if (e.opr != opr::kRelease || e.port >= kSataPorts || !next.ports[e.port]) continue;
            // A released disk keeps no page of an array that no longer exists.
            for (Page& p : next.ports[e.port]->pages) {
                if (p.kind == kPageUnused) continue;
                const bool live = p.raid < kRaidPorts && next.arrays[p.raid] &&
                                  next.arrays[p.raid]->serial == p.arraySerial;
                if (!live) p = Page{};
            }
        }

        for (const auto& e : entries) {
            if (e.opr != opr::kRemoveSpare && e.opr != opr::kRemoveSpareOption) continue;
            Disk& d = diskAt(e.port);
            // The page must be a spare assigned to the RAID port named by the group.
            if (e.page > 1 || d.pages[e.page].kind != kPageSpare || d.pages[e.page].raid != e.group)
                throw Refused{"disk " + d.serial + " is no spare of RAID port " +
                              std::to_string(e.group)};
            d.pages[e.page] = Page{};
            changed.insert(e.group);
        }

        // Creation: one array per group of create entries.
        std::set<std::uint8_t> groups;
        // The set removes duplicate groups and orders them, so arrays are created in ascending
        // group order.
        for (const auto& e : entries)
            if (e.opr == opr::kCreate || e.opr == opr::kCreateOption || e.opr == opr::kCreateSpare)
                groups.insert(e.group);
        for (std::uint8_t g : groups) {
            if (g >= kRaidPorts)
                throw Refused{"array entry " + std::to_string(g) + " out of range"};
            const auto entry = table.subspan(ct::arrayEntry(g), ct::kArrayEntrySize);
            if (bytes::get8(entry, ae::kValid) != 1)
                throw Refused{"array entry " + std::to_string(g) + " not valid"};
            Array a;
            a.level = bytes::get8(entry, ae::kRaidLevel);
            a.flags = bytes::get16(entry, ae::kFlags);
            a.optionValue = bytes::get16(entry, ae::kOptionValue);
            for (std::size_t i = 0; i < a.tag.size(); ++i)
                a.tag[i] = bytes::get8(entry, ae::kArrayTag + i);
            std::vector<const DiskEntry*> members(kMaxMembers, nullptr), spares;
            for (const auto& e : entries) {
                if (e.group != g) continue;
                if (e.opr == opr::kCreateSpare) {
                    spares.push_back(&e);
                } else if (e.opr == opr::kCreate || e.opr == opr::kCreateOption) {
                    // Members are slotted by their index; a repeated index is refused.
                    if (e.index >= kMaxMembers || members[e.index])
                        throw Refused{"member index " + std::to_string(e.index) +
                                      " repeated or out of range"};
                    members[e.index] = &e;
                }
            }
            const auto n = static_cast<std::size_t>(std::count_if(
                members.begin(), members.end(), [](auto* p) { return p != nullptr; }));
            // Indexes must run from 0 without gaps. Example: indexes 0, 1 and 3 give n = 3 with
            // slot 2 empty, so the table is refused.
            for (std::size_t i = 0; i < n; ++i)
                if (!members[i])
                    throw Refused{"member indexes are not 0.." + std::to_string(n - 1)};
            if (!membersFit(a.level, n))
                throw Refused{levelName(a.level, n) + " cannot have " + std::to_string(n) +
                              " members"};
            std::vector<std::uint32_t> sizes;
            std::set<int> usedPorts;
            for (std::size_t i = 0; i < n; ++i) {
                const DiskEntry& e = *members[i];
                checkSegment(diskAt(e.port), e.page, e.base, e.size);
                // Pages are written only after all checks, so checkSegment cannot see an earlier
                // member on the same disk. This port check blocks that case.
                if (!usedPorts.insert(e.port).second)
                    throw Refused{"two members on port " + std::to_string(e.port)};
                a.members.push_back(Member{kMemberOnline, e.port, e.page, e.base, e.size});
                sizes.push_back(e.size);
            }
            const std::uint32_t maxCapacity = capacityFor(a.level, sizes);
            const std::uint32_t asked = bytes::get32(entry, ae::kCapacity);
            // Example: with a maximum of 300, a request of 200 is kept, while 0 or 400 become 300.
            a.capacity = asked > 0 && asked <= maxCapacity ? asked : maxCapacity;

            // The array goes to the first free RAID port, not to the port named by its group; that
            // index is stored in its pages.
            int r = 0;
            while (r < kRaidPorts && next.arrays[static_cast<std::size_t>(r)]) ++r;
            if (r == kRaidPorts) throw Refused{"every RAID port holds an array"};
            char serial[24];
            // The serial is the chip serial in hex plus a counter taken modulo 1000000.
            std::snprintf(serial, sizeof serial, "VK%08X%06u", next.chip.serial,
                          static_cast<unsigned>(next.nextArrayNumber++ % 1000000));
            a.serial = serial;
            const auto nameKey = std::make_pair(int{bytes::get8(entry, ae::kSataNamePort)},
                                                int{bytes::get8(entry, ae::kSataNamePage)});
            // The name comes from the pending names under the port and page set in the array
            // entry, otherwise from defaultArrayName.
            auto named = pendingNames_.find(nameKey);
            a.name = named != pendingNames_.end() && !named->second.empty() ? named->second
                                                                            : defaultArrayName(a);
            for (std::size_t i = 0; i < n; ++i) {
                const DiskEntry& e = *members[i];
                diskAt(e.port).pages[e.page] = Page{kPageMember,
                                                    static_cast<std::uint8_t>(r),
                                                    static_cast<std::uint8_t>(i),
                                                    e.base,
                                                    e.size,
                                                    a.serial};
            }
            for (const DiskEntry* e : spares) {
                Disk& d = diskAt(e->port);
                if (usedPorts.count(e->port)) throw Refused{"spare on a member's port"};
                // A spare size of zero means the disk's full size.
                const std::uint32_t size = e->size ? e->size : d.sizeUnits;
                checkSegment(d, e->page, e->base, size);
                d.pages[e->page] = Page{
                    kPageSpare, static_cast<std::uint8_t>(r), kNoMember, e->base, size, a.serial};
            }
            next.arrays[static_cast<std::size_t>(r)] = std::move(a);
            changed.insert(r);
        }

        // Spares are added after creation, so they can join an array created by the same table. A
        // zero size means the rest of the disk from base.
        for (const auto& e : entries) {
            if (e.opr != opr::kAddSpare && e.opr != opr::kAddSpareOption) continue;
            if (e.group >= kRaidPorts || !next.arrays[e.group])
                throw Refused{"no array on RAID port " + std::to_string(e.group)};
            Disk& d = diskAt(e.port);
            const std::uint32_t size = e.size ? e.size : d.sizeUnits - e.base;
            checkSegment(d, e.page, e.base, size);
            d.pages[e.page] =
                Page{kPageSpare, e.group, kNoMember, e.base, size, next.arrays[e.group]->serial};
            changed.insert(e.group);
        }
    } catch (const Refused& r) {
        state.lastConfigError = r.why;
        return false;
    }

    pendingNames_.clear();
    state = std::move(next);
    state.lastConfigError.clear();
    state.lastApplyFlag = applyFlag;
    // Ports are notified and refreshed in ascending order. A port emptied by a deletion is skipped
    // by refreshArray.
    for (int r : changed) {
        setNotify(kNotifyRaidChanged, static_cast<std::uint8_t>(1u << r));
        refreshArray(r);  // a spare added to a degraded array starts its rebuild
    }
    // The controller forgets its chip id with a new layout; the host assigns it again.
    state.chip.chipId = 0;
    return true;
}

// Builds a table for one array in array entry 0 and group 0, with every segment on page 0 at base
// 0. JBOD members take their full size; other members and all spares take the smallest size.
// Returns the RAID port used, or -1.
int Model::createArray(std::uint8_t level, const std::vector<int>& ports,
                       const std::vector<int>& spares, const std::string& name) {
    std::array<std::uint8_t, ct::kSize> t{};
    std::vector<std::uint32_t> sizes;
    for (int p : ports) {
        if (p < 0 || p >= kSataPorts || !state.ports[static_cast<std::size_t>(p)]) return -1;
        sizes.push_back(state.ports[static_cast<std::size_t>(p)]->sizeUnits);
    }
    // This check must come before min_element, which needs a non-empty list.
    if (ports.empty() || ports.size() + spares.size() > ct::kDiskEntries) return -1;
    const std::uint32_t smallest = *std::min_element(sizes.begin(), sizes.end());
    std::size_t row = 0;
    for (std::size_t k = 0; k < ports.size(); ++k, ++row) {
        auto e = std::span<std::uint8_t>(t).subspan(ct::diskEntry(row), ct::kDiskEntrySize);
        bytes::put8(e, de::kOpr, opr::kCreate);
        bytes::put8(e, de::kIndex, static_cast<std::uint8_t>(k));
        bytes::put8(e, de::kSataPort, static_cast<std::uint8_t>(ports[k]));
        bytes::put32(e, de::kSegSize, level == kJbod ? sizes[k] : smallest);
    }
    for (int p : spares) {
        auto e = std::span<std::uint8_t>(t).subspan(ct::diskEntry(row++), ct::kDiskEntrySize);
        bytes::put8(e, de::kOpr, opr::kCreateSpare);
        bytes::put8(e, de::kIndex, kNoMember);
        bytes::put8(e, de::kSataPort, static_cast<std::uint8_t>(p));
        bytes::put16(e, de::kDiskFlag, de::kFlagSpare);
        bytes::put32(e, de::kSegSize, smallest);
    }
    auto entry = std::span<std::uint8_t>(t).subspan(ct::arrayEntry(0), ct::kArrayEntrySize);
    bytes::put8(entry, ae::kValid, 1);
    bytes::put8(entry, ae::kRaidLevel, level);
    // The member count includes the spares.
    bytes::put8(entry, ae::kMemberCount, static_cast<std::uint8_t>(ports.size() + spares.size()));
    bytes::put8(entry, ae::kSataNamePort, static_cast<std::uint8_t>(ports[0]));
    // Predicts the RAID port the same way applyConfig picks it, as the first free one.
    int r = 0;
    while (r < kRaidPorts && state.arrays[static_cast<std::size_t>(r)]) ++r;
    // The key matches the name port written above and page 0, which stays zero in the table.
    if (!name.empty()) pendingNames_[{ports[0], 0}] = name;
    // applyConfig clears the chip id and raises notifications, so both are saved here and restored
    // afterward.
    const auto chipId = state.chip.chipId;
    const auto notify = state.chip.notify;
    if (!applyConfig(t, 0)) return -1;
    // Set-up, not an event: the enclosure looks as if configured before.
    state.chip.chipId = chipId;
    state.chip.notify = notify;
    return r;
}

}  // namespace emu
