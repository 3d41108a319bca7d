// Creating and deleting arrays on the emulated controller: the arrays it
// ends up with, the table and name commands it receives, the marks that
// carry the controller's index across the next discovery pass, and the
// requests refused before anything is sent.
#include "operations/raid_config.h"

#include <cstring>
#include <string>
#include <vector>

#include "emu_fixture.h"
#include "request_tap.h"
#include "trace_capture.h"

using namespace volkit;
using namespace volkit::test;

namespace {

constexpr std::uint8_t kCreate = 1, kDelete = 2;
// Each disk entry of the table starts at kTableAt + kDiskEntrySize * i; its first byte is the
// operation code and the byte at offset 4 is checked below as the port.
constexpr std::size_t kTableAt = 16;  // where the configuration table sits in the request

class RaidConfig : public EmuTest {
protected:
    // Base classes are built before members, so the backend from EmuTest exists when the tap is
    // attached to it; from then on the tap sees every request sent through it.
    RequestTap tap{backend};

    // One controller with disks of the given sizes, discovered as index 0.
    emu::Enclosure& oneController(const std::vector<double>& tb,
                                  const std::vector<std::vector<int>>& arrays = {},
                                  const std::vector<std::uint8_t>& levels = {}) {
        // The arrays and their levels are parallel lists: levels needs an entry for every array,
        // since levels[a] is read unchecked.
        emu::Enclosure& e = enclosure(tb);
        for (std::size_t a = 0; a < arrays.size(); ++a)
            EXPECT_GE(emu::scenario::array(e, levels[a], arrays[a]), 0);
        backend.attach(e, 0);
        EXPECT_EQ(discover(), 1);
        // Discovery's own requests are dropped, so tap.of and sentCodes only see what the test
        // itself causes.
        tap.clear();
        return e;
    }

    // An array of whole disks as the manager plans it from the table.
    CreateRaidVol planned(std::uint8_t level, const std::vector<std::uint8_t>& ports,
                          int ctrl = 0) const {
        CreateRaidVol v;
        // Zeroing leaves the name empty and unused member slots, SegBase and SataPage at zero,
        // which the create tests rely on.
        std::memset(&v, 0, sizeof v);
        v.RaidLevel = level;
        v.MemberCount = static_cast<std::uint8_t>(ports.size());
        // Starting at UINT32_MAX lets the first port's size win; e.g. with sizes {1, 1, 1.5, 2, 1}
        // TB, ports {1, 3} of a mirror both get disk 1's size.
        std::uint32_t smallest = UINT32_MAX;
        for (std::uint8_t p : ports) smallest = std::min(smallest, table[ctrl].Sata[p].DiskSize);
        for (std::size_t k = 0; k < ports.size(); ++k) {
            v.SataPort[k] = ports[k];
            // Level 2 (the Jbod case) uses each disk whole; every other level cuts each member to
            // the smallest disk, as the capacity calculation expects.
            v.SegSize[k] = level == 2 ? table[ctrl].Sata[ports[k]].DiskSize : smallest;
        }
        v.Capacity = _CalculateRaidSize_(&v);
        return v;
    }

    // An existing array described for deletion, as the manager does.
    CreateRaidVol existing(int raid) const {
        // Always reads controller 0 and needs a table from a discovery pass made after the array
        // last changed.
        const RaidEntry& r = table[0].Raid[raid];
        CreateRaidVol v;
        std::memset(&v, 0, sizeof v);
        v.RaidLevel = r.RaidLevel;
        // The deletion request carries the controller's RaidBit as the array option, and each
        // member's page, base and size exactly as discovered.
        v.ArrayOption = r.RaidBit;
        v.MemberCount = r.MemberCount;
        for (int k = 0; k < r.MemberCount; ++k) {
            v.SataPort[k] = r.Member[k].SataPort;
            v.SataPage[k] = r.Member[k].SataPage;
            v.SegBase[k] = r.Member[k].SegBase;
            v.SegSize[k] = r.Member[k].SegSize;
        }
        return v;
    }

    // Operation codes of the table in the last configuration request.
    std::vector<std::uint8_t> sentCodes() const {
        // Only the last configuration request counts, so a test that sends several must clear the
        // tap or look at the request it wants.
        const auto sent = tap.of(3, 4);
        std::vector<std::uint8_t> out;
        if (sent.empty()) return out;
        for (std::size_t i = 0; i < cfgtable::kDiskEntries; ++i) {
            const std::uint8_t code = sent.back().plain[kTableAt + cfgtable::kDiskEntrySize * i];
            // Zero codes mark unused entries and are skipped, so the result lists the used entries
            // in table order.
            if (code) out.push_back(code);
        }
        return out;
    }

    static std::string lastError(emu::Enclosure& e) {
        // The error text is read from the emulator's model; the empty string means it accepted the
        // last configuration.
        return e.with([](emu::Model& m) { return m.state.lastConfigError; });
    }
};

struct LevelCase {
    const char* name;
    std::uint8_t level;
    std::vector<std::uint8_t> ports;
    // The level the controller keeps can differ from the one asked: a level 6 request is stored as
    // level 1.
    std::uint8_t storedLevel;
};

class CreateLevel : public RaidConfig, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(CreateLevel, ControllerHoldsTheArrayAsked) {
    const LevelCase& c = GetParam();
    emu::Enclosure& e = oneController({1, 1, 1.5, 2, 1});
    CreateRaidVol v = planned(c.level, c.ports);
    ASSERT_GT(v.Capacity, 0u);
    // One array, no second list, mode kCreate; 1 means the request was sent and accepted.
    ASSERT_EQ(_ConfigRaid_(0, 1, &v, 0, nullptr, kCreate), 1);
    ASSERT_EQ(lastError(e), "");

    const auto sent = tap.of(3, 4);
    ASSERT_EQ(sent.size(), 1u);
    // Byte 12 of the configuration request is the apply parameter, 0 for this create.
    EXPECT_EQ(sent[0].plain[12], 0) << "apply parameter";
    EXPECT_TRUE(tap.of(2, 4).empty()) << "no name, no name command";
    e.with([&](emu::Model& m) {
        ASSERT_TRUE(m.state.arrays[0].has_value());
        const emu::Array& a = *m.state.arrays[0];
        EXPECT_EQ(a.level, c.storedLevel);
        EXPECT_EQ(a.capacity, v.Capacity);
        ASSERT_EQ(a.members.size(), c.ports.size());
        for (std::size_t k = 0; k < c.ports.size(); ++k) EXPECT_EQ(a.members[k].port, c.ports[k]);
        // After configuring, the controller reports chip id 0 until the next pass gives it one
        // again.
        EXPECT_EQ(m.state.chip.chipId, 0) << "the controller forgets its chip id";
    });

    // The next pass shows the array at the same index.
    ASSERT_EQ(discover(), 1);
    // The pass gives it back 10, the id of index 0, so the new array shows on the same controller
    // entry.
    EXPECT_EQ(table[0].ChipId, 10);
    EXPECT_EQ(table[0].Raid[0].RaidState, 1);
    EXPECT_EQ(table[0].Raid[0].RaidLevel, c.storedLevel);
    EXPECT_EQ(table[0].Raid[0].MemberCount, c.ports.size());
    EXPECT_EQ(table[0].Raid[0].Capacity, v.Capacity);
}

INSTANTIATE_TEST_SUITE_P(
    EveryLevel, CreateLevel,
    ::testing::Values(LevelCase{"Raid0", 0, {0, 1}, 0}, LevelCase{"Raid1", 1, {1, 3}, 1},
                      LevelCase{"Jbod", 2, {0, 2, 3}, 2}, LevelCase{"Raid3", 3, {0, 1, 2}, 3},
                      LevelCase{"Clone", 4, {2, 4}, 4}, LevelCase{"Raid5", 5, {0, 1, 2, 3, 4}, 5},
                      LevelCase{"Raid10AsLevel6", 6, {0, 1, 2, 3}, 1},
                      LevelCase{"Raid10AsFourMemberRaid1", 1, {1, 2, 3, 4}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RaidConfig, PartialDeleteThenDeleteAll) {
    emu::Enclosure& e =
        oneController({1, 1, 1, 1, 1}, {{0, 1}, {2, 3}}, {emu::kRaid1, emu::kClone});
    CreateRaidVol mirror = existing(0);
    int partial = 0;
    const std::string trace =
        traced([&] { partial = _ConfigRaid_(0, 1, &mirror, 0, nullptr, kDelete); });
    ASSERT_EQ(partial, 1);
    // One of the two arrays remains, so the apply parameter is 1 rather than 0.
    EXPECT_EQ(tap.of(3, 4).at(0).plain[12], 1) << "one of two arrays goes: apply parameter 1";
    // One entry per member of the mirror; with the clone still using its disks, no free disk is
    // released.
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{0x98, 0x98})) << "no release entries";
    EXPECT_NE(trace.find("pCreateRaidVol[0].MemberCount = 2\n"), std::string::npos);
    // The trace prints the code in decimal: 152 is 0x98.
    EXPECT_NE(trace.find("tRaidConfigInfo.aConfigDisk[1].Opr      = 152\n"), std::string::npos);
    EXPECT_NE(trace.find("tRaidConfigInfo.aConfigDisk[1].Index    = 1\n"), std::string::npos);
    EXPECT_NE(trace.find("tRaidConfigInfo.aConfigDisk[1].SataPort = 1\n"), std::string::npos);
    EXPECT_NE(trace.find("ConfigRaid exit\n"), std::string::npos);
    e.with([](emu::Model& m) {
        EXPECT_FALSE(m.state.arrays[0].has_value());
        EXPECT_TRUE(m.state.arrays[1].has_value());
        EXPECT_EQ(m.state.lastApplyFlag, 1);
    });

    // A fresh pass is needed before existing(1), whose fields come from the table.
    ASSERT_EQ(discover(), 1);
    ASSERT_EQ(table[0].Raid[1].RaidState, 1);
    CreateRaidVol clone = existing(1);
    // Clearing makes at(0) the second deletion's request rather than the first.
    tap.clear();
    ASSERT_EQ(_ConfigRaid_(0, 1, &clone, 0, nullptr, kDelete), 1);
    EXPECT_EQ(tap.of(3, 4).at(0).plain[12], 0);
    // The clone's members, then the free disks of ports 0, 1 and 4 released.
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{0x98, 0x98, 0x90, 0x90, 0x90}));
    const Sector t = tap.of(3, 4).at(0).plain;
    // The release entries carry the free ports in order: entry 2 is port 0, entry 4 is port 4.
    EXPECT_EQ(t[kTableAt + 2 * cfgtable::kDiskEntrySize + 4], 0);
    EXPECT_EQ(t[kTableAt + 4 * cfgtable::kDiskEntrySize + 4], 4);
    EXPECT_EQ(lastError(e), "");
    e.with([](emu::Model& m) {
        for (const auto& a : m.state.arrays) EXPECT_FALSE(a.has_value());
        // With no array left, each of the five ports reports state 1.
        for (int p = 0; p < 5; ++p) EXPECT_EQ(m.portState(p), 1) << p;
    });
}

TEST_F(RaidConfig, FourMemberMirrorIsDeletedWithD8) {
    emu::Enclosure& e = oneController({1, 1, 1, 1}, {{0, 1, 2, 3}}, {emu::kRaid1});
    CreateRaidVol raid10 = existing(0);
    ASSERT_EQ(raid10.MemberCount, 4);
    ASSERT_EQ(_ConfigRaid_(0, 1, &raid10, 0, nullptr, kDelete), 1);
    // A four-member mirror is deleted with 0xD8 entries, one per member, where the two-member
    // mirror above used 0x98.
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{0xD8, 0xD8, 0xD8, 0xD8}));
    EXPECT_FALSE(e.with([](emu::Model& m) { return m.state.arrays[0].has_value(); }));
}

TEST_F(RaidConfig, VolumeNameGoesFirst) {
    emu::Enclosure& e = oneController({1, 1, 1});
    CreateRaidVol v = planned(1, {1, 2});
    std::strcpy(v.VolumeName, "Photos");
    ASSERT_EQ(_ConfigRaid_(0, 1, &v, 0, nullptr, kCreate), 1);
    ASSERT_GE(tap.requests.size(), 2u);
    // The name command is the next-to-last request and the configuration table the last, so there
    // must be at least two.
    const SeenRequest& name = tap.requests[tap.requests.size() - 2];
    EXPECT_EQ(name.cls, 2);
    EXPECT_EQ(name.code, 4);
    // The name command names the array after port 1, the first member, and carries the name from
    // byte 16.
    EXPECT_EQ(name.plain[12], 1) << "named after the first member's port";
    EXPECT_EQ(name.plain[13], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.plain.data() + 16)), "Photos");
    EXPECT_EQ(tap.requests.back().cls, 3);
    EXPECT_EQ(tap.requests.back().code, 4);
    EXPECT_EQ(e.with([](emu::Model& m) { return m.state.arrays[0]->name; }), "Photos");
}

TEST_F(RaidConfig, FailingNameCommandStopsTheRequest) {
    emu::Enclosure& e = oneController({1, 1, 1});
    CreateRaidVol v = planned(0, {0, 1});
    std::strcpy(v.VolumeName, "Scratch");
    // The tap swallows the class 2, code 4 request, so the name command gets no answer.
    tap.swallow = {2, 4};
    EXPECT_EQ(_ConfigRaid_(0, 1, &v, 0, nullptr, kCreate), 0);
    EXPECT_EQ(tap.of(2, 4).size(), 1u);
    EXPECT_TRUE(tap.of(3, 4).empty()) << "the table is not sent";
    EXPECT_FALSE(e.with([](emu::Model& m) { return m.state.arrays[0].has_value(); }));
    // The marks were made before the name was sent.
    EXPECT_EQ(g_ConfigRaid, 1u);
    // The marks stay set after the failure: they were made before the name command and are not
    // undone.
    EXPECT_EQ(g_stChipIdSlot[0].ConfigRaid, 1);
}

TEST_F(RaidConfig, NextPassKeepsTheIndexThroughTheSlotMark) {
    emu::Enclosure& a = enclosure({1, 1});
    emu::Enclosure& b = enclosure({1, 1});
    backend.attach(a, 0);
    // The second enclosure is attached at 8 and discovered as controller index 1 with chip id 11.
    backend.attach(b, 8);
    ASSERT_EQ(discover(), 2);
    ASSERT_EQ(b.with([](emu::Model& m) { return m.state.chip.chipId; }), 11);
    tap.clear();

    CreateRaidVol v = planned(1, {0, 1}, 1);
    int configured = 0;
    const std::string configTrace =
        traced([&] { configured = _ConfigRaid_(1, 1, &v, 0, nullptr, kCreate); });
    ASSERT_EQ(configured, 1);
    EXPECT_NE(configTrace.find("ConfigRaid: g_CtrlInfo[ctrlIndex].ChipId = 11\n"),
              std::string::npos);
    EXPECT_NE(configTrace.find("ConfigRaid: g_stChipIdSlot[1].ChipID = 11\n"), std::string::npos);
    EXPECT_NE(configTrace.find("tRaidConfigInfo.aConfigRaid[0].RaidLevel    = 1\n"),
              std::string::npos);
    EXPECT_EQ(g_stChipIdSlot[1].ConfigRaid, 1);
    EXPECT_EQ(g_stChipIdSlot[0].ConfigRaid, 0);
    EXPECT_EQ(g_ConfigRaid, 1u);
    // Configuring cleared controller b's chip id, which the next pass must restore from the slot
    // mark.
    ASSERT_EQ(b.with([](emu::Model& m) { return m.state.chip.chipId; }), 0);

    std::uint8_t count = 0;
    const std::string passTrace = traced([&] { count = discover(); });
    ASSERT_EQ(count, 2);
    // Without a reset line the pass relied on slot 1's mark, not on renumbering every controller.
    EXPECT_EQ(passTrace.find("success-pass1"), std::string::npos) << "no chip-id reset";
    EXPECT_NE(passTrace.find("HERE#2-0: g_stChipIdSlot[1] -> ConfigRaid and Used = 1, "),
              std::string::npos);
    EXPECT_EQ(table[0].ChipId, 10);
    EXPECT_EQ(table[1].ChipId, 11);
    EXPECT_EQ(table[1].Raid[0].RaidState, 1) << "the new array is on controller 1";
    EXPECT_EQ(table[0].Raid[0].RaidState, 0);
    EXPECT_EQ(b.with([](emu::Model& m) { return m.state.chip.chipId; }), 11);
    // The pass clears the slot mark and the global count once it has used them.
    EXPECT_EQ(g_stChipIdSlot[1].ConfigRaid, 0);
    EXPECT_EQ(g_ConfigRaid, 0u);
}

TEST_F(RaidConfig, RefusedBeforeAnythingIsSent) {
    oneController({1, 1, 1, 1, 1});
    // Six copies of one five-member RAID 5 plan; each case uses only as many as its count.
    CreateRaidVol six[6];
    for (auto& v : six) v = planned(5, {0, 1, 2, 3, 4});
    CreateRaidVol wide = six[0];
    // Six members exceeds the table's per-array limit; the entries beyond the fifth stay as
    // copied.
    wide.MemberCount = 6;
    struct Case {
        const char* name;
        std::uint8_t ctrl, count;
        CreateRaidVol* list;
        std::uint8_t secondCount;
        CreateRaidVol* second;
        std::uint8_t mode;
        // Every other case is refused from its arguments alone: out-of-range index, too many
        // arrays or members, five arrays of five making 25 entries, or a null list.
        bool opens;  // the controller must be read to see that it does not fit
    } cases[] = {
        {"controller index 8", 8, 1, six, 0, nullptr, kCreate, false},
        {"six arrays", 0, 6, six, 0, nullptr, kCreate, false},
        {"six members", 0, 1, &wide, 0, nullptr, kDelete, false},
        {"25 disk entries", 0, 5, six, 0, nullptr, kCreate, false},
        {"no list", 0, 1, nullptr, 0, nullptr, kCreate, false},
        {"no second list", 0, 1, six, 1, nullptr, kCreate, false},
        {"three and three arrays", 0, 3, six, 3, six, kCreate, false},
        // Every array goes: 20 members and five free disks to release.
        {"20 members and releases", 0, 4, six, 0, nullptr, kDelete, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tap.clear();
        // Each refusal returns 0, and no configuration or name request is sent and no mark set.
        EXPECT_EQ(_ConfigRaid_(c.ctrl, c.count, c.list, c.secondCount, c.second, c.mode), 0);
        EXPECT_EQ(tap.opens > 0, c.opens);
        EXPECT_TRUE(tap.of(3, 4).empty());
        EXPECT_TRUE(tap.of(2, 4).empty());
        EXPECT_EQ(g_ConfigRaid, 0u);
        for (const ChipIdSlot& s : g_stChipIdSlot) EXPECT_EQ(s.ConfigRaid, 0);
    }
}

TEST_F(RaidConfig, ControllerThatDoesNotReportIsLeftUnmarked) {
    emu::Enclosure& e = oneController({1, 1});
    CreateRaidVol v = planned(0, {0, 1});
    e.controllerGone();
    EXPECT_EQ(_ConfigRaid_(0, 1, &v, 0, nullptr, kCreate), 0);
    // The controller record is read three times before the request gives up, and nothing is
    // marked.
    EXPECT_EQ(tap.of(2, 1).size(), 3u) << "three reads of the controller record";
    EXPECT_TRUE(tap.of(3, 4).empty());
    EXPECT_EQ(g_ConfigRaid, 0u);
    EXPECT_EQ(g_stChipIdSlot[0].ConfigRaid, 0);
}

TEST_F(RaidConfig, OtherModesSendAnEmptyTableWithoutMarks) {
    emu::Enclosure& e = oneController({1, 1}, {{0, 1}}, {emu::kRaid0});
    // Mode 3 with no list returns 1 and sends a table of kBlockSize zero bytes from kTableAt,
    // leaving the array in place.
    ASSERT_EQ(_ConfigRaid_(0, 0, nullptr, 0, nullptr, 3), 1);
    ASSERT_EQ(tap.of(3, 4).size(), 1u);
    const Sector t = tap.of(3, 4)[0].plain;
    for (std::size_t i = 0; i < kBlockSize; ++i) ASSERT_EQ(t[kTableAt + i], 0) << i;
    EXPECT_EQ(g_ConfigRaid, 0u);
    EXPECT_EQ(g_stChipIdSlot[0].ConfigRaid, 0);
    EXPECT_TRUE(e.with([](emu::Model& m) { return m.state.arrays[0].has_value(); }));
}

TEST_F(RaidConfig, SpareDiskAddedAndRemoved) {
    emu::Enclosure& e = oneController({1, 1, 1}, {{0, 1}}, {emu::kRaid1});
    SpareDiskEntry spare{0, 0, 2, 0, table[0].Sata[2].DiskSize};
    // Adds the disk on port 2 as a spare for array entry 0; the last argument 1 adds and 0
    // removes.
    ASSERT_EQ(_SetSpareDisk_(0, 1, &spare, 0, 1), 1);
    EXPECT_EQ(sentCodes(), (std::vector<std::uint8_t>{0x92}));
    EXPECT_EQ(tap.of(3, 4).at(0).plain[12], 0);
    e.with([](emu::Model& m) {
        EXPECT_EQ(m.state.lastConfigError, "");
        EXPECT_EQ(m.state.ports[2]->pages[0].kind, emu::kPageSpare);
        EXPECT_EQ(m.state.ports[2]->pages[0].raid, 0);
    });
    // Spare changes set neither the global count nor any slot mark.
    EXPECT_EQ(g_ConfigRaid, 0u) << "spares leave the slots alone";
    EXPECT_EQ(g_stChipIdSlot[0].ConfigRaid, 0);

    ASSERT_EQ(discover(), 1);  // port 2 no longer presents a drive of its own
    ASSERT_EQ(_SetSpareDisk_(0, 1, &spare, 0, 0), 1);
    EXPECT_EQ(e.with([](emu::Model& m) { return m.state.ports[2]->pages[0].kind; }),
              emu::kPageUnused);

    tap.clear();
    // Out-of-range index, null list, missing array entry and 21 entries are all refused with 0.
    EXPECT_EQ(_SetSpareDisk_(8, 1, &spare, 0, 1), 0);
    EXPECT_EQ(_SetSpareDisk_(0, 1, nullptr, 0, 1), 0);
    EXPECT_EQ(_SetSpareDisk_(0, 1, &spare, 5, 1), 0) << "no array entry 5";
    std::vector<SpareDiskEntry> many(21, spare);
    EXPECT_EQ(_SetSpareDisk_(0, 21, many.data(), 0, 1), 0);
    // None of the refusals opened the controller.
    EXPECT_EQ(tap.opens, 0);
}

}  // namespace
