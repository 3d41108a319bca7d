/*
 * Plans array operations on one controller record: which levels and disks to offer, what capacity
 * an array would have, and the CreateRaidVol or SpareDiskEntry records to send to create or delete
 * arrays and to add or remove spares. Every function only reads the CtrlInfo and builds records;
 * none of them contacts the controller. createRequest is the gate for creation; createRefusal
 * repeats its checks one at a time to name a reason and then leaves the final answer to
 * createRequest. Sizes are in DiskSize units, and each disk gives one unit less than its DiskSize.
 */
#include "raid_plan.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "controller_table.h"

namespace mervix {

namespace {

constexpr int kPorts = VOLKIT_SATA_PORTS;
constexpr int kArrays = VOLKIT_RAID_PORTS;

// Port numbers come from callers, so every index into Sata goes through this check first.
bool validPort(int p) { return p >= 0 && p < kPorts; }

// The room a disk gives an array: its size less the unit the controller
// keeps for itself.
std::uint32_t room(const SataEntry& s) { return s.DiskSize > 0 ? s.DiskSize - 1 : 0; }

// Listing a port or an array twice counts it once: {3,1,3} becomes {1,3}.
void sortUnique(std::vector<int>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

// Table order is the order in which offeredLevels lists levels. The third field is the least
// number of usable disks for which the level is offered. RAID 10 uses kLevelRaid10, which
// createRequest sends as RAID 1 with four members.
const std::array<RaidLevelOffer, 7>& raidLevelTable() {
    static const std::array<RaidLevelOffer, 7> table = {{{"JBOD", VOLKIT_LEVEL_JBOD, 1},
                                                         {"RAID 0", VOLKIT_LEVEL_RAID0, 2},
                                                         {"RAID 1", VOLKIT_LEVEL_RAID1, 2},
                                                         {"RAID 3", VOLKIT_LEVEL_RAID3, 3},
                                                         {"RAID 5", VOLKIT_LEVEL_RAID5, 3},
                                                         {"RAID 10", kLevelRaid10, 4},
                                                         {"CLONE", VOLKIT_LEVEL_CLONE, 2}}};
    return table;
}

QString raidLevelName(int code) {
    for (const RaidLevelOffer& l : raidLevelTable())
        if (l.code == code) return QString::fromLatin1(l.name);
    return {};
}

// True when at least one Raid slot reports a present array.
bool hasArrays(const CtrlInfo& c) {
    for (const RaidEntry& a : c.Raid)
        if (a.RaidState == VOLKIT_RAID_PRESENT) return true;
    return false;
}

// A disk whose port reports array membership counts as usable only while the controller reports no
// present array. With any array present, only free disks are offered.
std::vector<int> usableDisks(const CtrlInfo& c) {
    const bool arrays = hasArrays(c);
    std::vector<int> ports;
    for (int p = 0; p < kPorts; ++p)
        if (c.Sata[p].PortState == VOLKIT_PORT_FREE_DISK ||
            (c.Sata[p].PortState == VOLKIT_PORT_ARRAY_DISK && !arrays))
            ports.push_back(p);
    return ports;
}

// Only lower bounds apply here: 3 usable disks offer JBOD, RAID 0, RAID 1, RAID 3, RAID 5 and
// CLONE, but not RAID 10.
std::vector<int> offeredLevels(int usable) {
    std::vector<int> codes;
    for (const RaidLevelOffer& l : raidLevelTable())
        if (usable >= l.offeredFrom) codes.push_back(l.code);
    return codes;
}

// This check is exact for RAID 1 (2 disks) and RAID 10 (4 disks). A level offered for 3 usable
// disks can therefore still refuse 3 chosen disks. Unknown codes fit no count.
bool countFits(int code, int n) {
    switch (code) {
        case VOLKIT_LEVEL_JBOD:
            return n >= 1;
        case VOLKIT_LEVEL_RAID0:
        case VOLKIT_LEVEL_CLONE:
            return n >= 2;
        case VOLKIT_LEVEL_RAID1:
            return n == 2;
        case VOLKIT_LEVEL_RAID3:
        case VOLKIT_LEVEL_RAID5:
            return n >= 3;
        case kLevelRaid10:
            return n == 4;
        default:
            return false;
    }
}

// For a spare on page 0, the array is found among the present arrays by serial rather than by
// Page0RaidIndex. The result is -1 for a port not in an array, an unmatched serial, an index out
// of range, or an array that is not present.
int diskArray(const CtrlInfo& c, int port) {
    if (!validPort(port)) return -1;
    const SataEntry& s = c.Sata[port];
    if (s.PortState != VOLKIT_PORT_ARRAY_DISK) return -1;
    int index = s.Page0RaidIndex;
    if (s.Page0Kind == VOLKIT_PAGE_SPARE) {
        index = -1;
        for (int r = 0; r < kArrays && index < 0; ++r)
            if (c.Raid[r].RaidState == VOLKIT_RAID_PRESENT &&
                sameRecordText(c.Raid[r].SerialNum, s.Page0RaidSerial))
                index = r;
    }
    if (index < 0 || index >= kArrays) return -1;
    return c.Raid[index].RaidState == VOLKIT_RAID_PRESENT ? index : -1;
}

// The smallest room among ports, so every member can give the same share. DiskSizes of 1000 and
// 500 give 499. An empty list or any invalid port gives 0.
std::uint32_t perDiskSize(const CtrlInfo& c, const std::vector<int>& ports) {
    std::uint32_t g = 0;
    bool first = true;
    for (int p : ports) {
        if (!validPort(p)) return 0;
        const std::uint32_t v = room(c.Sata[p]);
        g = first ? v : std::min(g, v);
        first = false;
    }
    return g;
}

// JBOD adds up each disk's room and skips invalid ports. The other levels multiply the common
// share g; for example, DiskSizes of 1001, 2001 and 3001 give g = 1000, so RAID 0 gives 3000, RAID
// 5 gives 2000 and JBOD gives 6000.
std::uint64_t plannedCapacity(const CtrlInfo& c, int code, const std::vector<int>& ports) {
    const std::uint64_t n = ports.size();
    if (code == VOLKIT_LEVEL_JBOD) {
        std::uint64_t sum = 0;
        for (int p : ports)
            if (validPort(p)) sum += room(c.Sata[p]);
        return sum;
    }
    const std::uint64_t g = perDiskSize(c, ports);
    switch (code) {
        case VOLKIT_LEVEL_RAID0:
            return g * n;
        case VOLKIT_LEVEL_RAID1:
        case VOLKIT_LEVEL_CLONE:
            return g;
        case VOLKIT_LEVEL_RAID3:
        case VOLKIT_LEVEL_RAID5:
            // The n > 0 test keeps n - 1 from wrapping around as an unsigned value.
            return n > 0 ? g * (n - 1) : 0;
        case kLevelRaid10:
            // Four members give twice the per-disk share.
            return g * 2;
        default:
            return 0;
    }
}

std::optional<CreateRaidVol> createRequest(const CtrlInfo& c, int code, std::vector<int> ports) {
    // The ports are sorted, so SataPort lists members in ascending order, and a repeated port
    // cannot raise the member count.
    sortUnique(ports);
    const int n = static_cast<int>(ports.size());
    if (!countFits(code, n) || n > VOLKIT_MAX_MEMBERS) return std::nullopt;
    // Only disks that hold no array's data may become members.
    const std::vector<int> usable = usableDisks(c);
    for (int p : ports)
        if (!validPort(p) || room(c.Sata[p]) == 0 ||
            std::find(usable.begin(), usable.end(), p) == usable.end())
            return std::nullopt;
    const std::uint64_t capacity = plannedCapacity(c, code, ports);
    // Capacity must fit the 32-bit Capacity field. Enough large disks in RAID 0 can go past it,
    // and that request is refused here rather than truncated.
    if (capacity == 0 || capacity > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    const std::uint32_t g = perDiskSize(c, ports);

    CreateRaidVol r;
    // Zeroing leaves every field that is not set below at 0, including VolumeName and ArrayOption.
    std::memset(&r, 0, sizeof r);
    // RAID 10 is sent with the RAID 1 level code; MemberCount 4 is what tells it apart.
    r.RaidLevel = static_cast<std::uint8_t>(code == kLevelRaid10 ? VOLKIT_LEVEL_RAID1 : code);
    r.Capacity = static_cast<std::uint32_t>(capacity);
    r.MemberCount = static_cast<std::uint8_t>(n);
    for (int k = 0; k < n; ++k) {
        r.SataPort[k] = static_cast<std::uint8_t>(ports[k]);
        r.SataPage[k] = 0;
        r.SegBase[k] = 0;
        // A JBOD takes each disk whole; the other levels the same share of
        // every member.
        r.SegSize[k] = code == VOLKIT_LEVEL_JBOD ? room(c.Sata[ports[k]]) : g;
    }
    return r;
}

std::optional<std::vector<CreateRaidVol>> deleteRequest(const CtrlInfo& c,
                                                        std::vector<int> arrays) {
    // One index that is out of range or not present refuses the whole request; no partial list is
    // returned.
    sortUnique(arrays);
    if (arrays.empty()) return std::nullopt;
    std::vector<CreateRaidVol> records;
    for (int r : arrays) {
        if (r < 0 || r >= kArrays || c.Raid[r].RaidState != VOLKIT_RAID_PRESENT)
            return std::nullopt;
        const RaidEntry& a = c.Raid[r];
        CreateRaidVol rec;
        std::memset(&rec, 0, sizeof rec);
        rec.RaidLevel = a.RaidLevel;
        rec.ArrayOption = a.RaidBit;
        int k = 0;
        // Members are the ports whose page 0 names this array by index, plus the ports holding a
        // spare of this array on either page, matched by both serial and name bytes. k stops at
        // VOLKIT_MAX_MEMBERS.
        for (int i = 0; i < kPorts && k < VOLKIT_MAX_MEMBERS; ++i) {
            const SataEntry& s = c.Sata[i];
            const bool member = s.PortState == VOLKIT_PORT_ARRAY_DISK && s.Page0RaidIndex == r;
            const bool spare0 = s.Page0Kind == VOLKIT_PAGE_SPARE &&
                                std::memcmp(s.Page0RaidSerial, a.SerialNum, 21) == 0 &&
                                std::memcmp(s.Page0RaidName, a.ModelName, 41) == 0;
            const bool spare1 = s.Page1Kind == VOLKIT_PAGE_SPARE &&
                                std::memcmp(s.Page1RaidSerial, a.SerialNum, 21) == 0 &&
                                std::memcmp(s.Page1RaidName, a.ModelName, 41) == 0;
            if (!member && !spare0 && !spare1) continue;
            rec.SataPort[k] = static_cast<std::uint8_t>(i);
            rec.SataPage[k] = 0;
            rec.SegBase[k] = 0;
            // Every listed disk gets the array's whole Capacity as its segment size, whatever the
            // level.
            rec.SegSize[k] = a.Capacity;
            ++k;
        }
        rec.MemberCount = static_cast<std::uint8_t>(k);
        records.push_back(rec);
    }
    return records;
}

// Returns the first failing reason in check order, or nullptr when createRequest accepts. The last
// message covers what only createRequest tests: the member limit and a capacity of zero or one too
// large.
const char* createRefusal(const CtrlInfo& c, int code, std::vector<int> ports) {
    sortUnique(ports);
    if (raidLevelName(code).isEmpty()) return "no such RAID level";
    if (!countFits(code, static_cast<int>(ports.size())))
        return "the number of disks does not fit the level";
    const std::vector<int> usable = usableDisks(c);
    for (int p : ports) {
        if (!validPort(p)) return "a disk port is out of range";
        if (c.Sata[p].PortState == VOLKIT_PORT_EMPTY) return "a chosen port holds no disk";
        if (std::find(usable.begin(), usable.end(), p) == usable.end())
            return "a chosen disk is not free";
        if (room(c.Sata[p]) == 0) return "a chosen disk has no room";
    }
    return createRequest(c, code, ports) ? nullptr : "the array does not fit the request";
}

// Matches the name case-insensitively and ignores spaces, and a leading digit gets "RAID"
// prepended: "raid 5" and "5" give RAID 5, "10" gives RAID 10, "Clone" gives CLONE. Anything else
// gives -1.
int levelCode(const QString& name) {
    QString key = name.toUpper().remove(QLatin1Char(' '));
    if (!key.isEmpty() && key.front().isDigit()) key.prepend(QStringLiteral("RAID"));
    for (const RaidLevelOffer& l : raidLevelTable())
        if (QString::fromLatin1(l.name).remove(QLatin1Char(' ')) == key) return l.code;
    return -1;
}

// Accepts only printable ASCII, 0x20 to 0x7E, up to kMaxVolumeNameBytes. A refused name leaves the
// request unchanged. The field is zeroed first, so a shorter name leaves no bytes from an earlier
// one.
bool setVolumeName(CreateRaidVol& request, const QByteArray& name) {
    if (name.size() > kMaxVolumeNameBytes) return false;
    for (char ch : name)
        if (ch < 0x20 || ch > 0x7E) return false;
    std::memset(request.VolumeName, 0, sizeof request.VolumeName);
    std::memcpy(request.VolumeName, name.constData(), static_cast<std::size_t>(name.size()));
    return true;
}

std::optional<SpareDiskEntry> spareRequest(const CtrlInfo& c, int port, int array, bool add,
                                           const char** why) {
    // why may be null, and it is written only when the request is refused.
    const auto refuse = [why](const char* reason) -> std::optional<SpareDiskEntry> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (!validPort(port)) return refuse("the disk port is out of range");
    if (array < 0 || array >= kArrays || c.Raid[array].RaidState != VOLKIT_RAID_PRESENT)
        return refuse("no such array");
    const SataEntry& s = c.Sata[port];
    SpareDiskEntry e;
    std::memset(&e, 0, sizeof e);
    e.SataPort = static_cast<std::uint8_t>(port);
    // An added spare must be a free disk, and it takes the disk's whole room from base 0.
    if (add) {
        if (s.PortState != VOLKIT_PORT_FREE_DISK) return refuse("the disk is not free");
        if (room(s) == 0) return refuse("the disk has no room");
        e.SataPage = 0;
        e.SegBase = 0;
        e.SegSize = room(s);
        return e;
    }
    // The page that holds the spare of exactly this array.
    const RaidEntry& a = c.Raid[array];
    // For removal, page 0 is tested first, so when both pages hold a spare of this array, page 0
    // is used. The base and size come from that page's extent.
    const bool page0 = s.PortState == VOLKIT_PORT_ARRAY_DISK && s.Page0Kind == VOLKIT_PAGE_SPARE &&
                       std::memcmp(s.Page0RaidSerial, a.SerialNum, 21) == 0;
    const bool page1 = s.PortState == VOLKIT_PORT_ARRAY_DISK && s.Page1Kind == VOLKIT_PAGE_SPARE &&
                       std::memcmp(s.Page1RaidSerial, a.SerialNum, 21) == 0;
    if (!page0 && !page1) return refuse("the disk is no spare of that array");
    e.SataPage = page0 ? 0 : 1;
    e.SegBase = page0 ? s.Page0Extent[0] : s.Page1Extent[0];
    e.SegSize = page0 ? s.Page0Extent[1] : s.Page1Extent[1];
    return e;
}

}  // namespace mervix
