// The configuration table built from a request: operation codes, disk flags,
// array entries, release entries, the apply parameter, and the requests
// refused because they do not fit; the planned capacity of an array.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "mem_drive.h"
#include "operations/raid_config.h"
#include "wire/le.h"

using namespace volkit;
using namespace volkit::test;

namespace {

// Mode codes for buildRaidConfig: 1 builds create entries and 2 builds delete entries.
// SecondListAndOtherModes shows that 0, 3 and 255 return true with an all-zero table, and that
// mode 7 returns true without reading either list.
constexpr std::uint8_t kCreate = 1, kDelete = 2;

// Builds a create request for one array. Member k gets the given port, page 0, segment base 10*k
// and segment size seg, and Capacity is set to seg. Example: ports {0,1} with seg 1000 give bases
// 0 and 10, both sizes 1000. Only five member slots are filled, so MemberCount can exceed what is
// stored.
CreateRaidVol vol(std::uint8_t level, std::vector<std::uint8_t> ports, std::uint32_t seg = 1000,
                  std::vector<std::uint8_t> roles = {}) {
    CreateRaidVol v;
    // Zeroing first keeps tags, options and the roles of members without a given role at 0, which
    // the table checks below rely on.
    std::memset(&v, 0, sizeof v);
    v.RaidLevel = level;
    v.MemberCount = static_cast<std::uint8_t>(ports.size());
    for (std::size_t k = 0; k < ports.size() && k < 5; ++k) {
        v.SataPort[k] = ports[k];
        v.SataPage[k] = 0;
        v.SegBase[k] = static_cast<std::uint32_t>(10 * k);
        v.SegSize[k] = seg;
        // A roles vector shorter than ports leaves the later members at role 0.
        // SpareMembersOptionAndBlankController gives role 2 to the last member to make it a spare.
        if (k < roles.size()) v.MemberRole[k] = roles[k];
    }
    v.Capacity = seg;
    return v;
}

// A controller whose ports and RAID ports are in the given states.
CtrlInfo controller(std::vector<std::uint8_t> portStates, std::vector<std::uint8_t> raidStates) {
    // In these tests a port state of 0 marks an empty port, 1 a free disk and 2 a disk in use. A
    // RAID state of 1 is a live array, and 0x81 triggers release entries. Ports and RAID ports
    // past the given vectors stay zero.
    CtrlInfo c;
    std::memset(&c, 0, sizeof c);
    for (std::size_t p = 0; p < portStates.size(); ++p) c.Sata[p].PortState = portStates[p];
    for (std::size_t r = 0; r < raidStates.size(); ++r) c.Raid[r].RaidState = raidStates[r];
    return c;
}

// Points at array entry l inside the plan's table, at the offset cfgtable::arrayEntry computes for
// that index.
const std::uint8_t* arrayEntry(const RaidConfigPlan& p, int l) {
    return p.table + cfgtable::arrayEntry(static_cast<std::size_t>(l));
}

// Returns true only when all n bytes are zero. Used to check that unused array entries, or the
// rest of the block, stay blank.
bool zero(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Collects the operation code of each filled disk entry, in table order. plan.diskEntries bounds
// the read, so blank entries past the end are not included.
std::vector<std::uint8_t> oprs(const RaidConfigPlan& p) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < p.diskEntries; ++i) out.push_back(readConfigDisk(p.table, i).Opr);
    return out;
}

// Compares a two-disk mirror byte for byte with the params of the codec.json request whose name
// starts with "_SetRaidConfig small table". rfind(prefix, 0) == 0 is a starts-with test, and the
// last match wins.
TEST(RaidTable, MirrorOfTwoDisksIsTheKnownTable) {
    std::ifstream in(std::string(VOLKIT_TEST_DATA) + "/codec.json");
    ASSERT_TRUE(in);
    const auto j = nlohmann::json::parse(in);
    std::vector<std::uint8_t> expected;
    for (const auto& r : j["requests"])
        if (r["name"].get<std::string>().rfind("_SetRaidConfig small table", 0) == 0)
            expected = fromHex(r["params_hex"].get<std::string>());
    // An empty vector means no record matched, so this size check catches a missing record as well
    // as a short one.
    ASSERT_EQ(expected.size(), kBlockSize);

    CreateRaidVol v = vol(1, {0, 1});
    // The second member starts at segment 0 instead of vol's default of 10, so the request matches
    // the recorded table.
    v.SegBase[1] = 0;
    RaidConfigPlan plan;
    ASSERT_TRUE(buildRaidConfig(controller({1, 1}, {}), kCreate, &v, 1, nullptr, 0, plan));
    EXPECT_EQ(std::vector<std::uint8_t>(plan.table, plan.table + kBlockSize), expected);
    // A single create gives apply 0. PartialDeleteAndDeleteAll shows apply 1 only when a delete
    // leaves another array in place.
    EXPECT_EQ(plan.apply, 0);
}

// Each case fixes the level stored in array entry byte 1. Level 6 is stored as 1, and a
// four-member level 1 keeps 1.
TEST(RaidTable, CreateEveryLevel) {
    struct Case {
        const char* name;
        std::uint8_t level;
        std::vector<std::uint8_t> ports;
        std::uint8_t storedLevel;
    } cases[] = {
        {"RAID 0", 0, {0, 1}, 0},
        {"RAID 1", 1, {3, 4}, 1},
        {"JBOD", 2, {0, 1, 2}, 2},
        {"RAID 3", 3, {0, 1, 2}, 3},
        {"CLONE", 4, {1, 2}, 4},
        {"RAID 5", 5, {0, 1, 2, 3, 4}, 5},
        {"RAID 10 as 6", 6, {0, 1, 2, 3}, 1},
        {"RAID 10 as 1", 1, {1, 2, 3, 4}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Segment size 777 makes the size fields easy to tell apart from the defaults. Bases stay
        // 10*k from vol.
        CreateRaidVol v = vol(c.level, c.ports, 777);
        // Tag bytes 0 and 7 are expected at array entry bytes 24 and 31, so the eight-byte tag
        // occupies offsets 24-31.
        v.ArrayTag[0] = 0xAB;
        v.ArrayTag[7] = 0xCD;
        RaidConfigPlan plan;
        // All five ports hold free disks and no RAID port is in state 0x81, so no release entries
        // are added. diskEntries then equals the member count.
        ASSERT_TRUE(
            buildRaidConfig(controller({1, 1, 1, 1, 1}, {}), kCreate, &v, 1, nullptr, 0, plan));
        ASSERT_EQ(plan.diskEntries, c.ports.size());
        for (std::size_t k = 0; k < c.ports.size(); ++k) {
            const ConfigDisk e = readConfigDisk(plan.table, k);
            EXPECT_EQ(e.Opr, cfgtable::opr::kCreate);
            EXPECT_EQ(e.GroupID, 0);
            // Index is the member's position in the request, 0 to members-1, because no member has
            // a spare role.
            EXPECT_EQ(e.Index, k);
            EXPECT_EQ(e.SataPort, c.ports[k]);
            EXPECT_EQ(e.DiskFlag, 0);
            EXPECT_EQ(e.SegBase, 10 * k);
            EXPECT_EQ(e.SegSize, 777u);
        }
        const std::uint8_t* a = arrayEntry(plan, 0);
        // Array entry layout as checked here: byte 0 is 1, byte 1 the stored level, byte 2 the
        // member count, byte 3 the option, byte 4 the first member's port, word 6 the flag word
        // and dword 12 the segment size.
        EXPECT_EQ(a[0], 1);
        EXPECT_EQ(a[1], c.storedLevel);
        EXPECT_EQ(a[2], c.ports.size());
        EXPECT_EQ(a[3], 0);
        EXPECT_EQ(a[4], c.ports[0]) << "named after its first member";
        EXPECT_EQ(le::load16(a + 6), 0);
        EXPECT_EQ(le::load32(a + 12), 777u);
        EXPECT_EQ(a[24], 0xAB);
        EXPECT_EQ(a[31], 0xCD);
        // Entries 1 through 4 stay zero, since one request fills only array entry 0.
        EXPECT_TRUE(zero(arrayEntry(plan, 1), 4 * cfgtable::kArrayEntrySize));
    }
}

// A member with role 2 becomes a create-spare entry with DiskFlag 2 and index kSpareIndex. The
// other members keep their position as index, so member 2 keeps index 2.
TEST(RaidTable, SpareMembersOptionAndBlankController) {
    CreateRaidVol v = vol(5, {0, 1, 2, 3}, 500, {0, 0, 0, 2});
    RaidConfigPlan plan;
    ASSERT_TRUE(buildRaidConfig(controller({}, {}), kCreate, &v, 1, nullptr, 0, plan));
    const ConfigDisk spare = readConfigDisk(plan.table, 3);
    EXPECT_EQ(spare.Opr, cfgtable::opr::kCreateSpare);
    EXPECT_EQ(spare.DiskFlag, 2);
    EXPECT_EQ(spare.Index, kSpareIndex);
    EXPECT_EQ(readConfigDisk(plan.table, 2).Index, 2);

    // Setting ArrayOption on a blank controller (BlankMark 1) turns every entry, spare included,
    // into kCreateOption. Member 0's DiskFlag then becomes 1.
    v.ArrayOption = 1;
    v.OptionValue = 0x1234;
    CtrlInfo blank = controller({}, {});
    blank.BlankMark = 1;
    ASSERT_TRUE(buildRaidConfig(blank, kCreate, &v, 1, nullptr, 0, plan));
    EXPECT_EQ(oprs(plan), (std::vector<std::uint8_t>(4, cfgtable::opr::kCreateOption)));
    EXPECT_EQ(readConfigDisk(plan.table, 0).DiskFlag, 1);
    EXPECT_EQ(readConfigDisk(plan.table, 3).Index, kSpareIndex);
    const std::uint8_t* a = arrayEntry(plan, 0);
    EXPECT_EQ(a[3], 1);
    // The flag word at offset 6 holds 0x04 on a blank controller, and 0xA1 is added when the
    // option is on. Example: 0xA1 | 0x04 = 0xA5.
    EXPECT_EQ(le::load16(a + 6), 0xA1 | 0x04);
    EXPECT_EQ(le::load16(a + 10), 0x1234);

    // Clearing the option while OptionValue stays 0x1234 shows the value is written only together
    // with the option.
    v.ArrayOption = 0;
    ASSERT_TRUE(buildRaidConfig(blank, kCreate, &v, 1, nullptr, 0, plan));
    EXPECT_EQ(le::load16(arrayEntry(plan, 0) + 6), 0x04);
    EXPECT_EQ(le::load16(arrayEntry(plan, 0) + 10), 0) << "option value only with the option";
}

// With RAID port 0 in state 0x81, each port holding a disk that is not a member gets a release
// entry after the member entries. Here those are ports 2 and 3, and port 4 (state 0) gets none,
// giving 2 + 2 = 4 entries.
TEST(RaidTable, ReleaseEntriesAfterState81) {
    // Ports 0-3 hold a disk, port 4 none; RAID port 0 in state 0x81.
    const CtrlInfo c = controller({2, 2, 1, 2, 0}, {0x81});
    CreateRaidVol v = vol(1, {0, 1});
    RaidConfigPlan plan;
    ASSERT_TRUE(buildRaidConfig(c, kCreate, &v, 1, nullptr, 0, plan));
    ASSERT_EQ(plan.diskEntries, 4u);
    for (std::size_t i : {2u, 3u}) {
        const ConfigDisk e = readConfigDisk(plan.table, i);
        EXPECT_EQ(e.Opr, cfgtable::opr::kRelease);
        EXPECT_EQ(e.SataPort, i);
        EXPECT_EQ(e.GroupID, 0);
        EXPECT_EQ(e.SegSize, 0u);
    }

    // The same request against a controller with no RAID port in state 0x81 yields only the two
    // member entries.
    ASSERT_TRUE(buildRaidConfig(controller({2, 2, 1, 2, 0}, {}), kCreate, &v, 1, nullptr, 0, plan));
    EXPECT_EQ(plan.diskEntries, 2u) << "no release without state 0x81";

    // Two arrays: released once, and never a disk the table makes a member.
    CreateRaidVol two[2] = {vol(1, {0, 1}), vol(0, {2, 3})};
    ASSERT_TRUE(
        buildRaidConfig(controller({2, 2, 1, 1, 1}, {0x81}), kCreate, two, 2, nullptr, 0, plan));
    EXPECT_EQ(oprs(plan), (std::vector<std::uint8_t>{0xF4, 0xF4, 0xF4, 0xF4, 0x90}));
    EXPECT_EQ(readConfigDisk(plan.table, 4).SataPort, 4);
    EXPECT_EQ(readConfigDisk(plan.table, 2).GroupID, 1);
    // Array entry 1 describes the second array: level 0, named after its first member, port 2.
    EXPECT_EQ(arrayEntry(plan, 1)[1], 0);
    EXPECT_EQ(arrayEntry(plan, 1)[4], 2);
}

// Delete codes depend on the array's shape. A two-member level 1 or CLONE (level 4) gives 0x98,
// and 0x99 with the option. Other shapes, a four-member level 1 included, give 0xD8.
TEST(RaidTable, DeleteCodes) {
    struct Case {
        const char* name;
        std::uint8_t level;
        std::uint8_t members;
        std::uint8_t option;
        std::uint8_t code;
    } cases[] = {
        {"two-member RAID 1", 1, 2, 0, 0x98},
        {"CLONE", 4, 2, 0, 0x98},
        {"four-member RAID 1", 1, 4, 0, 0xD8},
        {"RAID 5", 5, 3, 0, 0xD8},
        {"RAID 0", 0, 2, 0, 0xD8},
        {"RAID 1 with the option", 1, 2, 1, 0x99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> ports;
        for (std::uint8_t k = 0; k < c.members; ++k) ports.push_back(k);
        CreateRaidVol v = vol(c.level, ports, 300);
        v.ArrayOption = c.option;
        RaidConfigPlan plan;
        // Another array stays, so no release entries follow.
        ASSERT_TRUE(
            buildRaidConfig(controller({2, 2, 2, 2, 2}, {1, 1}), kDelete, &v, 1, nullptr, 0, plan));
        EXPECT_EQ(oprs(plan), std::vector<std::uint8_t>(c.members, c.code));
        // The last member entry still carries its index, port and segment size, so a delete entry
        // names the member exactly as a create would.
        const ConfigDisk last = readConfigDisk(plan.table, c.members - 1u);
        EXPECT_EQ(last.Index, c.members - 1);
        EXPECT_EQ(last.SataPort, c.members - 1);
        EXPECT_EQ(last.SegSize, 300u);
        // All five array entries stay zero for a delete.
        EXPECT_TRUE(zero(arrayEntry(plan, 0), 5 * cfgtable::kArrayEntrySize));
    }
}

// Deleting only the first array sets apply 1 and emits just its two member entries. Deleting both
// sets apply 0, emits four member entries, and adds a 0x90 release for the free disk on port 4.
// Port 3 has no disk, so it gets nothing.
TEST(RaidTable, PartialDeleteAndDeleteAll) {
    // Two arrays exist; port 4 holds a free disk, port 3 none.
    const CtrlInfo c = controller({2, 2, 2, 0, 1}, {1, 0, 1});
    CreateRaidVol both[2] = {vol(1, {0, 1}), vol(4, {2, 0})};

    RaidConfigPlan plan;
    ASSERT_TRUE(buildRaidConfig(c, kDelete, both, 1, nullptr, 0, plan));
    EXPECT_EQ(plan.apply, 1);
    EXPECT_EQ(oprs(plan), (std::vector<std::uint8_t>{0x98, 0x98}));

    ASSERT_TRUE(buildRaidConfig(c, kDelete, both, 2, nullptr, 0, plan));
    EXPECT_EQ(plan.apply, 0);
    EXPECT_EQ(oprs(plan), (std::vector<std::uint8_t>{0x98, 0x98, 0x98, 0x98, 0x90}));
    EXPECT_EQ(readConfigDisk(plan.table, 2).GroupID, 1);
    EXPECT_EQ(readConfigDisk(plan.table, 4).SataPort, 4);
}

// A second list appends entries after the first list's members. Plain entries use 0x48 and
// ArrayOption entries use 0x09. Group numbering continues from the first list (groups 1 and 2),
// and Index counts within each array.
TEST(RaidTable, SecondListAndOtherModes) {
    CreateRaidVol first = vol(0, {0, 1});
    CreateRaidVol second[2] = {vol(1, {2, 3}), vol(0, {4})};
    second[1].ArrayOption = 1;
    RaidConfigPlan plan;
    ASSERT_TRUE(buildRaidConfig(controller({}, {}), kCreate, &first, 1, second, 2, plan));
    EXPECT_EQ(oprs(plan), (std::vector<std::uint8_t>{0xF4, 0xF4, 0x48, 0x48, 0x09}));
    EXPECT_EQ(readConfigDisk(plan.table, 3).GroupID, 1);
    EXPECT_EQ(readConfigDisk(plan.table, 3).Index, 1);
    EXPECT_EQ(readConfigDisk(plan.table, 4).GroupID, 2);
    // The second list adds disk entries only. Array entry 1 stays zero even though the second list
    // holds two arrays.
    EXPECT_TRUE(zero(arrayEntry(plan, 1), cfgtable::kArrayEntrySize))
        << "no array entry for the second list";

    // Modes other than 1 and 2 still return true but leave the whole block zero and apply 0. This
    // holds even with a RAID port in state 0x81, which would otherwise add release entries.
    for (std::uint8_t mode : {0, 3, 255}) {
        ASSERT_TRUE(buildRaidConfig(controller({1}, {0x81}), mode, &first, 1, second, 2, plan));
        EXPECT_TRUE(zero(plan.table, kBlockSize)) << int(mode);
        EXPECT_EQ(plan.apply, 0);
    }
    // Other modes read no list at all.
    EXPECT_TRUE(buildRaidConfig(controller({}, {}), 7, nullptr, 9, nullptr, 9, plan));
}

// Limits shown by the cases: at most five arrays across both lists, five members per array, and 20
// disk entries in the block, release entries included. A null list with a nonzero count is
// refused. Deletion never reads the second list, so a null one passes there.
TEST(RaidTable, RequestsThatDoNotFitAreRefused) {
    CreateRaidVol six[6];
    for (auto& v : six) v = vol(5, {0, 1, 2, 3, 4});
    CreateRaidVol wide = vol(0, {0, 1, 2, 3, 4});
    // Six exceeds the five member slots of the record, whichever mode is used.
    wide.MemberCount = 6;
    CreateRaidVol pair[4] = {vol(0, {0, 1}), vol(0, {2, 3}), vol(0, {0, 1}), vol(0, {2, 3})};
    // Four live arrays and five free disks. Deleting four arrays of five members adds release
    // entries on top of 20 member entries, which overflows.
    const CtrlInfo all = controller({1, 1, 1, 1, 1}, {1, 1, 1, 1});
    struct Case {
        const char* name;
        std::uint8_t mode;
        const CreateRaidVol* list;
        std::uint8_t count;
        const CreateRaidVol* second;
        std::uint8_t secondCount;
        bool fits;
    } cases[] = {
        {"six arrays", kCreate, six, 6, nullptr, 0, false},
        {"six arrays to delete", kDelete, six, 6, nullptr, 0, false},
        {"six members", kCreate, &wide, 1, nullptr, 0, false},
        {"six members to delete", kDelete, &wide, 1, nullptr, 0, false},
        {"25 disk entries", kCreate, six, 5, nullptr, 0, false},
        {"20 disk entries", kCreate, six, 4, nullptr, 0, true},
        {"20 members and a release", kDelete, six, 4, nullptr, 0, false},
        {"second list past the array entries", kCreate, pair, 3, pair, 3, false},
        {"second list of 2 after 3 arrays", kCreate, pair, 3, pair, 2, true},
        {"second list with six members", kCreate, pair, 1, &wide, 1, false},
        {"second list of 20 disk entries after 2", kCreate, pair, 1, six, 4, false},
        {"no list", kCreate, nullptr, 1, nullptr, 0, false},
        {"no second list", kCreate, pair, 1, nullptr, 1, false},
        {"second list not read when deleting", kDelete, pair, 1, nullptr, 3, true},
    };
    for (const Case& c : cases) {
        RaidConfigPlan plan;
        EXPECT_EQ(buildRaidConfig(all, c.mode, c.list, c.count, c.second, c.secondCount, plan),
                  c.fits)
            << c.name;
    }
}

// The first SpareDiskEntry field selects the option variant. The rest map to page, port, segment
// base and size. Mode 1 gives 0x92/0x93 and modes 0 and 2 give 0xC8/0xC9. DiskFlag is 2 plain or 3
// with the option, GroupID is the third argument, and every entry uses kSpareIndex.
TEST(RaidTable, SpareEntries) {
    SpareDiskEntry list[2] = {{0, 1, 3, 100, 200}, {1, 0, 4, 0, 50}};
    struct Case {
        std::uint8_t mode;
        std::uint8_t plain, option;
    } cases[] = {{1, 0x92, 0x93}, {0, 0xC8, 0xC9}, {2, 0xC8, 0xC9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        RaidConfigPlan plan;
        ASSERT_TRUE(buildSpareConfig(list, 2, 3, c.mode, plan));
        const ConfigDisk a = readConfigDisk(plan.table, 0), b = readConfigDisk(plan.table, 1);
        EXPECT_EQ(a.Opr, c.plain);
        EXPECT_EQ(a.DiskFlag, 2);
        EXPECT_EQ(b.Opr, c.option);
        EXPECT_EQ(b.DiskFlag, 3);
        EXPECT_EQ(a.GroupID, 3);
        EXPECT_EQ(a.Index, kSpareIndex);
        EXPECT_EQ(a.SataPage, 1);
        EXPECT_EQ(a.SataPort, 3);
        EXPECT_EQ(a.SegBase, 100u);
        EXPECT_EQ(a.SegSize, 200u);
        // Only the two spare entries are written, and everything after them in the block stays
        // zero.
        EXPECT_TRUE(zero(plan.table + 2 * cfgtable::kDiskEntrySize,
                         kBlockSize - 2 * cfgtable::kDiskEntrySize));
    }
    // 20 spares exactly fill the disk entries and 21 are refused. A null list is refused even for
    // a count of 1.
    std::vector<SpareDiskEntry> many(21, list[0]);
    RaidConfigPlan plan;
    EXPECT_TRUE(buildSpareConfig(many.data(), 20, 0, 1, plan));
    EXPECT_FALSE(buildSpareConfig(many.data(), 21, 0, 1, plan)) << "past the 20 disk entries";
    EXPECT_FALSE(buildSpareConfig(nullptr, 1, 0, 1, plan));
}

// _CalculateRaidSize_ per the cases. One member always gives 0. Levels 0 and 2 sum the sizes.
// Level 1 needs an even count (2×100 → 100, 4×100 → 200). Level 3 needs three members (3×100 →
// 200). Level 5 gives 4×100 → 300 and CLONE 3×100 → 100. Level 6 needs four (4 or 5 members →
// 200), and level 7 gives 0.
TEST(RaidSize, PlannedCapacity) {
    struct Case {
        std::uint8_t level;
        std::vector<std::uint32_t> sizes;
        std::uint32_t expected;
    } cases[] = {
        {0, {100}, 0},
        {1, {100}, 0},
        {2, {100}, 0},
        {3, {100}, 0},
        {4, {100}, 0},
        {5, {100}, 0},
        {6, {100}, 0},
        {0, {100, 100, 100}, 300},
        {1, {100, 100}, 100},
        {1, {100, 100, 100}, 0},
        {1, {100, 100, 100, 100}, 200},
        {1, {100, 100, 100, 100, 100}, 0},
        {2, {100, 250, 40}, 390},
        {3, {100, 100}, 0},
        {3, {100, 100, 100}, 200},
        {5, {100, 100, 100, 100}, 300},
        {4, {100, 100, 100}, 100},
        {6, {100, 100, 100}, 0},
        {6, {100, 100, 100, 100}, 200},
        {6, {100, 100, 100, 100, 100}, 200},
        {7, {100, 100}, 0},
        {0, {0x80000000u, 0x80000000u}, 0},  // 32-bit arithmetic
    };
    for (const Case& c : cases) {
        CreateRaidVol v;
        std::memset(&v, 0, sizeof v);
        v.RaidLevel = c.level;
        v.MemberCount = static_cast<std::uint8_t>(c.sizes.size());
        for (std::size_t k = 0; k < c.sizes.size(); ++k) v.SegSize[k] = c.sizes[k];
        EXPECT_EQ(_CalculateRaidSize_(&v), c.expected)
            << "level " << int(c.level) << " members " << c.sizes.size();
    }
    // A null record gives 0. The 0x01 fill makes every other field nonzero, so only MemberCount
    // 200, past the five member slots, can cause the 0.
    EXPECT_EQ(_CalculateRaidSize_(nullptr), 0u);
    CreateRaidVol v;
    std::memset(&v, 0x01, sizeof v);
    v.RaidLevel = 2;
    v.MemberCount = 200;
    EXPECT_EQ(_CalculateRaidSize_(&v), 0u) << "more members than the record holds";
}

}  // namespace
