// The RAID page's requests, planned from the controller record alone: which
// levels a device's disks allow, what an array of the chosen disks holds,
// and the exact ConfigRaid records of a create or a delete. No I/O: a
// request is complete and checked before anything is sent.
#pragma once

#include <volkit.h>

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mervix {

// Level codes as the page offers them; RAID 10 is sent as level 1.
inline constexpr int kLevelRaid10 = VOLKIT_LEVEL_RAID10;

struct RaidLevelOffer {
    const char* name;
    int code;
    int offeredFrom;  // usable disks needed for the level to be offered
};

// The levels in the order the page lists them.
const std::array<RaidLevelOffer, 7>& raidLevelTable();

// The name of a level code: "RAID 10" for 6.
QString raidLevelName(int code);

bool hasArrays(const CtrlInfo& c);

// Ports of the disks an array can be made of: free disks, and disks holding
// segments when the device has no array left.
std::vector<int> usableDisks(const CtrlInfo& c);

// The codes of the levels that `usable` disks allow, in the table's order.
std::vector<int> offeredLevels(int usable);

// True when n chosen disks make an array of the level: JBOD 1 or more,
// RAID 0 and CLONE 2 or more, RAID 1 exactly 2, RAID 3 and 5 3 or more,
// RAID 10 exactly 4.
bool countFits(int code, int n);

// The array index the disk in `port` belongs to (as member or hot spare),
// or -1.
int diskArray(const CtrlInfo& c, int port);

// What each member gives: the smallest of the chosen disks' sizes less the
// one unit the controller keeps, so that no member is asked for more than
// it holds. 0 when no disk is chosen or one has no room.
std::uint32_t perDiskSize(const CtrlInfo& c, const std::vector<int>& ports);

// The planned array's capacity in 32 MiB units: JBOD the sum of each
// disk's room, RAID 0 g x n, RAID 1 and CLONE g, RAID 3 and 5 g x (n - 1),
// RAID 10 g x 2.
std::uint64_t plannedCapacity(const CtrlInfo& c, int code, const std::vector<int>& ports);

// The create record for the chosen level and disks (ascending ports), or
// nothing when the disks do not make such an array, one is not a usable
// disk or has no room, or the capacity does not fit the record.
std::optional<CreateRaidVol> createRequest(const CtrlInfo& c, int code, std::vector<int> ports);

// Why the chosen level and disks make no create request, in a sentence of
// its own; nullptr when createRequest gives one.
const char* createRefusal(const CtrlInfo& c, int code, std::vector<int> ports);

// The level code of a name as people type it: "RAID 10", "raid10", "10",
// "jbod", "Clone" (case and blanks ignored); -1 for no level.
int levelCode(const QString& name);

// The longest volume name a create request carries: the name field holds 32
// bytes and keeps one for its end.
inline constexpr int kMaxVolumeNameBytes = 31;

// Puts a name of printable ASCII, at most kMaxVolumeNameBytes long, into the
// request; false, and the request untouched, for any other name.
bool setVolumeName(CreateRaidVol& request, const QByteArray& name);

// The SetSpareDisk entry that adds the free disk in `port` as a spare of the
// existing array `array` (its whole room, page 0), or removes the disk that
// is that array's spare. Nothing, with the reason in `why`, otherwise.
std::optional<SpareDiskEntry> spareRequest(const CtrlInfo& c, int port, int array, bool add,
                                           const char** why);

// One delete record per array, in ascending array order; nothing when an
// index names no existing array.
std::optional<std::vector<CreateRaidVol>> deleteRequest(const CtrlInfo& c, std::vector<int> arrays);

}  // namespace mervix
