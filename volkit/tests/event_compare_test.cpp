// Change detection on hand-made controller records: what each change of
// disks, pages and arrays between two records reports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "event_view.h"
#include "records/controller_event.h"
#include "records/tables.h"

using namespace volkit;
using namespace volkit::test;

namespace {

// A controller record built field by field.
struct Rec {
    // The record the helpers fill and compareControllers reads.
    CtrlInfo c;
    // Starts fully zeroed, so every port and array is empty, with chip id 10.
    Rec() {
        std::memset(&c, 0, sizeof c);
        c.ChipId = 10;
    }
    // Pads dst with spaces, copies at most n - 1 characters and ends with a NUL. For n = 21 and
    // "AS0" this gives "AS0", 17 spaces and a terminator. n must be at least 1.
    static void text(char* dst, std::size_t n, const std::string& s) {
        std::memset(dst, ' ', n - 1);
        std::memcpy(dst, s.data(), std::min(s.size(), n - 1));
        dst[n - 1] = 0;
    }
    // A disk named after its number, so the same number is the same disk.
    Rec& disk(int port, int id, std::uint8_t state = 1) {
        SataEntry& s = c.Sata[port];
        text(s.ModelName, sizeof s.ModelName, "DISK MODEL " + std::to_string(id));
        text(s.SerialNum, sizeof s.SerialNum, "SN" + std::to_string(id));
        s.PortState = state;
        return *this;
    }
    // Marks the port as in use and fills page 0 or page 1 with the kind, array index, member index
    // and the array's name and serial. These use the same pattern as array() so the page can be
    // matched to its array.
    Rec& page(int port, int pg, std::uint8_t kind, int raid, int member = 15) {
        SataEntry& s = c.Sata[port];
        s.PortState = 2;
        const std::string name = "ARRAY " + std::to_string(raid),
                          serial = "AS" + std::to_string(raid);
        if (pg == 0) {
            s.Page0Kind = kind, s.Page0RaidIndex = static_cast<std::uint8_t>(raid);
            s.Page0MemberIndex = static_cast<std::uint8_t>(member);
            text(s.Page0RaidName, 41, name), text(s.Page0RaidSerial, 21, serial);
        } else {
            s.Page1Kind = kind, s.Page1RaidIndex = static_cast<std::uint8_t>(raid);
            s.Page1MemberIndex = static_cast<std::uint8_t>(member);
            text(s.Page1RaidName, 41, name), text(s.Page1RaidSerial, 21, serial);
        }
        return *this;
    }
    // An array named after its index; members as (port, page), each page
    // marked on its disk.
    Rec& array(int r, std::uint8_t status, std::vector<std::pair<int, int>> members,
               std::uint8_t target = 15, int nameId = -1) {
        RaidEntry& a = c.Raid[r];
        const int id = nameId < 0 ? r : nameId;
        text(a.ModelName, 41, "ARRAY " + std::to_string(id));
        text(a.SerialNum, 21, "AS" + std::to_string(id));
        a.RaidState = VOLKIT_RAID_PRESENT;
        a.RaidStatus = status;
        a.RebuildTarget = target;
        a.MemberCount = static_cast<std::uint8_t>(members.size());
        for (std::size_t m = 0; m < members.size(); ++m) {
            a.Member[m].SataPort = static_cast<std::uint8_t>(members[m].first);
            a.Member[m].SataPage = static_cast<std::uint8_t>(members[m].second);
            // Pages are marked only on ports that hold a disk, so a member listed on an emptied
            // port stays absent.
            if (c.Sata[members[m].first].PortState != 0)
                page(members[m].first, members[m].second, VOLKIT_PAGE_MEMBER, r,
                     static_cast<int>(m));
        }
        return *this;
    }
    // Zeroing the whole entry is what marks a port as holding no disk.
    Rec& empty(int port) {
        std::memset(&c.Sata[port], 0, sizeof c.Sata[port]);
        return *this;
    }
};

// Unset fields are recognised by a canary value in the caller's array.
std::vector<Ev> compare(const Rec& before, const Rec& now) {
    EventInfo out[kMaxEvents];
    std::memset(out, kUnwritten, sizeof out);
    EventList list(out, 3);
    compareControllers(before.c, now.c, list);
    for (int i = 0; i < list.count(); ++i) EXPECT_EQ(out[i].Controller, 3);
    return eventsOf(out, list.count());
}

// A RAID 1 on ports 0 and 1 (array 0) and a free disk on port 2.
Rec mirror(std::uint8_t status = 3, std::uint8_t target = 15) {
    Rec r;
    r.disk(0, 1, 2).disk(1, 2, 2).disk(2, 3, 1);
    r.array(0, status, {{0, 0}, {1, 0}}, target);
    return r;
}

// The two records are built fresh for each run. The expected events are compared in the order they
// were reported.
struct Case {
    const char* what;
    std::function<Rec()> before, now;
    std::vector<Ev> events;
};

class Compare : public ::testing::TestWithParam<Case> {
protected:
    // The shared tables are reset before each case so no earlier comparison affects it.
    void SetUp() override { resetTables(); }
};

TEST_P(Compare, Events) {
    const Case& c = GetParam();
    EXPECT_EQ(compare(c.before(), c.now()), c.events);
}

const Case kCases[] = {
    {"no change", [] { return mirror(); }, [] { return mirror(); }, {}},
    {"member pulled, array degraded",
     [] { return mirror(); },
     [] { return mirror(1).empty(1); },
     {{9, 0, 1}}},
    {"member pulled while rebuilding, degraded",
     [] { return mirror(2, 0); },
     [] { return mirror(1).empty(1); },
     {{10, 0, 1}}},
    {"member pulled, array broken",
     [] { return mirror(); },
     [] { return mirror(0).empty(1); },
     {{6, 0, 1}}},
    {"member pulled while rebuilding, broken",
     [] { return mirror(2, 0); },
     [] { return mirror(0).empty(1); },
     {{7, 0, 1}}},
    {"member pulled, array rebuilding onto a spare",
     [] { return mirror(); },
     [] { return mirror(2, 1).empty(1); },
     {{12, 0, 1}}},
    {"pulled from a rebuilding array without a target: nothing",
     [] { return mirror(2, 0); },
     [] { return mirror(2).empty(1); },
     {}},
    {"pulled array found at another index",
     [] { return mirror(); },
     [] {
         // Array 0 is now at index 3 under its old name. The event carries index 3, the index it
         // was found at.
         Rec r;
         r.disk(0, 1, 2).disk(2, 3, 1);
         r.array(3, 1, {{0, 0}, {1, 0}}, 15, 0);
         return r.empty(1);
     },
     {{9, 3, 1}}},
    {"free disk pulled", [] { return mirror(); }, [] { return mirror().empty(2); }, {{19, -1, 2}}},
    {"member of a one-member array pulled",
     [] {
         // The only member of array 2 sits on port 4. The "now" record is empty, so both disk and
         // array are gone, and a single event 19 carrying array 2 is reported.
         Rec r;
         r.disk(4, 9, 2).array(2, 3, {{4, 0}});
         return r;
     },
     [] { return Rec(); },
     {{19, 2, 4}}},
    {"free disk added",
     [] { return mirror(); },
     [] { return mirror().disk(4, 7, 1); },
     {{18, -1, 4}}},
    {"member back in a degraded array",
     [] { return mirror(1).empty(1); },
     [] { return mirror(1); },
     {{8, 0, 1}}},
    {"member back in a rebuilding array: rebuild goes on",
     [] { return mirror(2, 1).empty(1); },
     [] { return mirror(2, 1); },
     {{11, 0, 1}, {13, 0, 1}}},
    {"member back, array normal",
     [] { return mirror(3).empty(1); },
     [] { return mirror(3); },
     {{3, 0, 1}}},
    {"member back, second rebuilding state",
     [] { return mirror(1).empty(1); },
     [] { return mirror(5); },
     {{14, 0, 1}}},
    {"member back, array broken",
     [] { return mirror(0).empty(1); },
     [] { return mirror(0); },
     {{5, 0, 1}}},
    {"free disk moved from port 2 to 4",
     [] { return mirror(); },
     [] { return mirror().empty(2).disk(4, 3, 1); },
     {}},
    {"member moved from port 1 to 3 stays a member",
     [] { return mirror(); },
     [] {
         // Disk 2 moves to port 3 and the member list follows it, so no event is reported.
         Rec r;
         r.disk(0, 1, 2).disk(3, 2, 2).disk(2, 3, 1);
         return r.array(0, 3, {{0, 0}, {3, 0}});
     },
     {}},
    {"rebuild goes on towards the same member",
     [] { return mirror(2, 1); },
     [] { return mirror(2, 1); },
     {{13, 0, 1}}},
    {"rebuild finished", [] { return mirror(2, 1); }, [] { return mirror(3); }, {{4, 0, -1}}},
    {"another array finished at that index: no recovery",
     [] { return mirror(2, 1); },
     [] {
         // Index 0 now holds array 4 by name. It is a different array, so no rebuild is counted as
         // finished and each old member page is reported instead.
         Rec r;
         r.disk(0, 1, 2).disk(1, 2, 2).disk(2, 3, 1);
         return r.array(0, 3, {{0, 0}, {1, 0}}, 15, 4);
     },
     {{21, 1, 0}, {21, 1, 1}}},
    {"free disk became a spare of array 0",
     [] { return mirror(); },
     [] {
         // The free disk on port 2 gets page 0 marked as a spare of array 0.
         Rec r = mirror();
         return r.page(2, 0, VOLKIT_PAGE_SPARE, 0);
     },
     {{24, 0, 2}}},
    {"spare of a missing array is not counted",
     [] { return mirror(); },
     [] { return mirror().page(2, 0, VOLKIT_PAGE_SPARE, 4); },
     {}},
    {"spare deleted",
     [] { return mirror().page(2, 0, VOLKIT_PAGE_SPARE, 0); },
     [] { return mirror(); },
     {{25, 1, 2}}},
    {"free disk joined an array",
     [] { return mirror(); },
     [] {
         // Both pages of the port-2 disk form array 1.
         Rec r = mirror();
         r.array(1, 3, {{2, 0}, {2, 1}});
         return r;
     },
     {{22, 3, 2}}},
    {"page 1 of a member joined a second array",
     [] { return mirror(); },
     [] {
         // Port 2's disk is put in use. Array 1 takes page 1 of port 1 and page 0 of port 2.
         Rec r = mirror();
         r.disk(2, 3, 2).array(1, 3, {{1, 1}, {2, 0}});
         return r;
     },
     {{21, 2, 1}, {22, 1, 2}}},
    {"page 1 left its array",
     [] {
         // Same layout as the previous case's "now", so the pages leave again here.
         Rec r = mirror();
         r.disk(2, 3, 2).array(1, 3, {{1, 1}, {2, 0}});
         return r;
     },
     [] { return mirror(); },
     {{23, 2, 1}, {23, 1, 2}}},
    {"spare added on page 1 carries page 1's array",
     [] {
         // Array 1 uses port 3 and page 1 of port 0. The spare is later put on page 1 of port 1.
         Rec r;
         r.disk(0, 1, 2).disk(1, 2, 2).disk(3, 4, 2).array(0, 3, {{0, 0}, {1, 0}});
         return r.array(1, 3, {{3, 0}, {0, 1}});
     },
     [] {
         Rec r;
         r.disk(0, 1, 2).disk(1, 2, 2).disk(3, 4, 2).array(0, 3, {{0, 0}, {1, 0}});
         r.array(1, 3, {{3, 0}, {0, 1}});
         return r.page(1, 1, VOLKIT_PAGE_SPARE, 1);
     },
     {{24, 1, 1}}},
    {"spare deleted on page 1",
     [] {
         // Page 1 of port 1 is a spare of the one-member array 1.
         Rec r;
         r.disk(0, 1, 2).disk(1, 2, 2).disk(3, 4, 2).array(0, 3, {{0, 0}, {1, 0}});
         r.array(1, 3, {{3, 0}});
         r.page(1, 1, VOLKIT_PAGE_SPARE, 1);
         return r;
     },
     [] {
         Rec r;
         r.disk(0, 1, 2).disk(1, 2, 2).disk(3, 4, 2).array(0, 3, {{0, 0}, {1, 0}});
         r.array(1, 3, {{3, 0}});
         // The chained call returns the Rec, so the release of array 1 is set on the same record.
         r.page(1, 1, VOLKIT_PAGE_MEMBER, 1).c.Raid[1].RaidState = VOLKIT_RAID_RELEASED;
         return r;
     },
     // A released array lists no member: its own disk left it too.
     {{25, 2, 1}, {23, 1, 3}}},
    {"spare rebuilding on page 1 carries page 1's array",
     [] {
         // MemberCount is raised to 2 while only one member is listed, giving a degraded array
         // with a free slot.
         Rec r;
         r.disk(0, 1, 2).disk(1, 2, 2).disk(3, 4, 2).array(0, 3, {{0, 0}, {1, 0}});
         r.array(1, 1, {{3, 0}});
         r.c.Raid[1].MemberCount = 2;
         return r.page(1, 1, VOLKIT_PAGE_SPARE, 1);
     },
     [] {
         // Array 1 now rebuilds with target 1 and lists page 1 of port 1 as its second member.
         Rec r;
         r.disk(0, 1, 2).disk(1, 2, 2).disk(3, 4, 2).array(0, 3, {{0, 0}, {1, 0}});
         return r.array(1, 2, {{3, 0}, {1, 1}}, 1);
     },
     {{11, 1, 1}}},
};

// Test names may hold only letters, digits and underscores, so every other character becomes '_';
// "no change" becomes no_change.
INSTANTIATE_TEST_SUITE_P(Records, Compare, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.what; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// Ten events are added to a list that keeps eight. Every slot is pre-filled with 0xEE to show what
// the list wrote.
TEST(EventListTest, StopsAtEight) {
    EventInfo out[10];
    std::memset(out, 0xEE, sizeof out);
    EventList list(out, 1);
    for (int i = 0; i < 10; ++i) list.add(20, EventList::kUnset, i % 5);
    EXPECT_EQ(list.count(), 8);
    EXPECT_EQ(out[7].EventType, 20u);
    // 0xEE in each of the four bytes of a 32-bit field reads as 0xEEEEEEEE.
    EXPECT_EQ(out[8].EventType, 0xEEEEEEEEu) << "the ninth slot is not the caller's";
    // The field passed as kUnset keeps its canary.
    EXPECT_EQ(out[0].RaidID, 0xEE) << "an unset field is not written";
}

TEST(EventListTest, ManyChangesAtOnceStayWithinEight) {
    resetTables();
    Rec before, now;
    for (int p = 0; p < 5; ++p) now.disk(p, 20 + p, 1);
    now.array(0, 3, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
    now.array(1, 3, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}});
    // Before the change: no page 1 is used, array 1 is absent, and array 0's serial starts with
    // 'X', so it reads as a different array.
    before = now;
    // Every page joins an array: ten changes.
    for (int p = 0; p < 5; ++p) before.c.Sata[p].Page1Kind = VOLKIT_PAGE_UNUSED;
    before.c.Raid[1].RaidState = VOLKIT_RAID_NONE;
    before.c.Raid[0].SerialNum[0] = 'X';
    // One slot beyond kMaxEvents catches any write past the limit.
    EventInfo out[kMaxEvents + 1];
    std::memset(out, 0xEE, sizeof out);
    EventList list(out, 0);
    compareControllers(before.c, now.c, list);
    EXPECT_EQ(list.count(), kMaxEvents);
    EXPECT_EQ(out[kMaxEvents].EventType, 0xEEEEEEEEu);
}

// Indexes come from the controller: out-of-range ones select nothing.
TEST(EventListTest, WildIndexesSelectNothing) {
    resetTables();
    Rec before = mirror(2, 9);
    Rec now = mirror(2, 9);
    now.c.Sata[0].Page0RaidIndex = 200;
    now.c.Sata[0].Page1Kind = VOLKIT_PAGE_MEMBER;
    now.c.Sata[0].Page1RaidIndex = 7;
    now.c.Sata[0].Page1MemberIndex = 250;
    now.c.Raid[0].MemberCount = 200;
    before.c.Raid[0].MemberCount = 200;
    now.c.Sata[1].PortState = 1;
    now.c.Sata[1].Page0RaidIndex = 99;
    EventInfo out[kMaxEvents];
    std::memset(out, 0, sizeof out);
    EventList list(out, 0);
    compareControllers(before.c, now.c, list);
    EXPECT_LE(list.count(), kMaxEvents);
}

// Bit 0 stands for page 0 and bit 1 for page 1. A page counts when it is a member, or a spare of
// an array that is present.
TEST(PageMaskTest, MembersAndSpares) {
    Rec r = mirror();
    EXPECT_EQ(pageMask(r.c, 0), 1);
    EXPECT_EQ(pageMask(r.c, 2), 0) << "free disk";
    r.page(2, 0, VOLKIT_PAGE_SPARE, 0);
    EXPECT_EQ(pageMask(r.c, 2), 1) << "spare of a present array";
    r.page(2, 1, VOLKIT_PAGE_SPARE, 4);
    EXPECT_EQ(pageMask(r.c, 2), 1) << "spare of an array that is not there";
    r.array(1, 3, {{1, 1}, {0, 1}});
    // Port 0's page 1 now joins array 1, so both bits are set and the mask is 3.
    EXPECT_EQ(pageMask(r.c, 0), 3);
}

}  // namespace
