// The disk and array settings commands on the emulated controller:
// S.M.A.R.T., array settings, buzzer, identify lights, the key record, the
// vendor word, the rescan request and the restart; the common frame's
// refusals and open failures.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "emu_fixture.h"
#include "operations/identify.h"
#include "operations/key_area.h"
#include "wire/le.h"
#include "request_tap.h"
#include "trace_capture.h"

using namespace volkit;
using namespace volkit::test;

namespace {

// Each test gets a RequestTap on the backend. Light modes are reset before and after each test,
// since identify remembers earlier modes, and the reboot hook is cleared afterwards.
class Settings : public EmuTest {
protected:
    RequestTap tap{backend};

    void SetUp() override {
        EmuTest::SetUp();
        resetLightModes();
    }
    void TearDown() override {
        resetLightModes();
        setRebootHook({});
        EmuTest::TearDown();
    }

    // A controller with a RAID 1 on ports 0 and 1 and a free disk on port 2.
    emu::Enclosure& controller(int firstDrive = 0) {
        // The array is built before attach, so discovery finds it. firstDrive sets the drive
        // number this controller answers on, and CommonFrame's drive 8 is refused when only one
        // controller exists.
        emu::Enclosure& e = enclosure({1, 1, 2});
        EXPECT_EQ(emu::scenario::array(e, emu::kRaid1, {0, 1}), 0);
        backend.attach(e, firstDrive);
        return e;
    }
    // Clearing the tap after discovery leaves only the requests the test itself causes.
    void discoverAll(std::uint8_t expected) {
        ASSERT_EQ(discover(), expected);
        tap.clear();
    }

    static std::array<std::uint8_t, 6> lights(emu::Enclosure& e) {
        return e.with([](emu::Model& m) { return m.state.chip.lights; });
    }
    static void setLights(emu::Enclosure& e, std::array<std::uint8_t, 6> modes) {
        e.with([&](emu::Model& m) { m.state.chip.lights = modes; });
    }
};

// The attributes must match the emulator's data and threshold sectors slot by slot. At least six
// slots must be used, and ID 5's raw byte 0 must carry the reallocated count 7.
TEST_F(Settings, SmartEntriesWithThresholdsFromTheSameSlot) {
    emu::Enclosure& e = controller();
    e.with([](emu::Model& m) {
        m.state.ports[2]->smart.temperature = 41;
        m.state.ports[2]->smart.reallocated = 7;
    });
    discoverAll(1);
    SmartAttribute attrs[VOLKIT_SMART_SLOTS];
    std::memset(attrs, 0xEE, sizeof attrs);
    // traced captures the trace output. A successful read traces exactly enter and exit.
    std::string out = traced([&] { ASSERT_EQ(_GetDiskSmartInfo_(0, 2, attrs), 1); });
    EXPECT_EQ(out, "GetDiskSmartInfo enter\nGetDiskSmartInfo exit\n");

    const auto [data, thresholds] = e.with([](emu::Model& m) {
        return std::make_pair(emu::smartDataSector(m.state.ports[2]->smart),
                              emu::smartThresholdSector(m.state.ports[2]->smart));
    });
    int used = 0;
    for (std::size_t j = 0; j < VOLKIT_SMART_SLOTS; ++j) {
        SCOPED_TRACE(j);
        const std::uint8_t* a = data.data() + 2 + 12 * j;
        const std::uint8_t* t = thresholds.data() + 2 + 12 * j;
        EXPECT_EQ(attrs[j].Id, a[0]);
        EXPECT_EQ(attrs[j].Flags, le::load16(a + 1));
        EXPECT_EQ(attrs[j].Current, a[3]);
        EXPECT_EQ(attrs[j].Worst, a[4]);
        EXPECT_EQ(std::memcmp(attrs[j].Raw, a + 5, 6), 0);
        EXPECT_EQ(t[0], a[0]) << "the threshold table lists the same ids";
        EXPECT_EQ(attrs[j].Threshold, t[1]);
        if (attrs[j].Id) ++used;
    }
    EXPECT_GT(used, 5);
    bool sawReallocated = false;
    for (const SmartAttribute& s : attrs)
        if (s.Id == 5) sawReallocated = s.Raw[0] == 7;
    EXPECT_TRUE(sawReallocated);

    // Feature 0xD0 first, then 0xD1, both for port 2.
    const auto sent = tap.of(2, 3);
    // Exactly two requests of kind (2, 3): the data read, then the threshold read. Port 2 is at
    // plain byte 12 and the feature at 16 + 2.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].plain[12], 2);
    EXPECT_EQ(sent[0].plain[16 + 2], 0xD0);
    EXPECT_EQ(sent[1].plain[16 + 2], 0xD1);
}

// An unplugged port fails with trace code 1. The threshold read's failure gives code 2, and in
// both cases attrs keeps its 0xEE fill.
TEST_F(Settings, SmartFailures) {
    emu::Enclosure& e = controller();
    e.unplug(2);
    discoverAll(1);
    SmartAttribute attrs[VOLKIT_SMART_SLOTS];
    std::memset(attrs, 0xEE, sizeof attrs);
    const std::string out = traced([&] { EXPECT_EQ(_GetDiskSmartInfo_(0, 2, attrs), 0); });
    EXPECT_NE(out.find("GetDiskSmartInfo fail - 1\n"), std::string::npos);
    EXPECT_EQ(attrs[0].Id, 0xEE) << "output written only on success";

    // The threshold read gets no answer after the data read went through.
    tap.swallow = {2, 3};
    // swallowSkip 1 lets the first (2, 3) request, the data read, through and drops the second.
    tap.swallowSkip = 1;
    const std::string second = traced([&] { EXPECT_EQ(_GetDiskSmartInfo_(0, 0, attrs), 0); });
    EXPECT_NE(second.find("GetDiskSmartInfo fail - 2\n"), std::string::npos);
    EXPECT_EQ(attrs[0].Id, 0xEE);
}

TEST_F(Settings, ArraySettingsReachTheArray) {
    emu::Enclosure& e = controller();
    discoverAll(1);

    // Level 3 is sent as word 0x1000 at block offset 76, after 12 header bytes, matching
    // rebuildPriorityWord(3). Setting each level 1-5 and reading it back returns the same level.
    ASSERT_EQ(_SetRebuildPriority_(0, 0, 3), 1);
    const auto sent = tap.of(3, 6);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].plain[12], 0);
    EXPECT_EQ(sent[0].plain[13], 4);
    EXPECT_EQ(le::load16(sent[0].plain.data() + 12 + 76), 0x1000);
    for (std::uint8_t level = 1; level <= 5; ++level) {
        ASSERT_EQ(_SetRebuildPriority_(0, 0, level), 1);
        RaidEntry r;
        ASSERT_EQ(_GetRaidPortInfo_(0, 0, &r), 1);
        EXPECT_EQ(r.RebuildPriority, level) << "read back as it was set";
    }

    ASSERT_EQ(_SetStandbyTimer_(0, 0, 0x0123), 1);
    const std::uint8_t password[8] = {'s', 'e', 'c', 'r', 'e', 't', '4', '2'};
    ASSERT_EQ(_ModifyRaidPassword_(0, 0, password), 1);
    // The 72-byte name buffer holds the first name at offset 8 and the second at 48.
    std::uint8_t names[72] = {};
    std::memcpy(names + 8, "Archive Mirror", 14);
    std::memcpy(names + 48, "Shelf 3", 7);
    ASSERT_EQ(_ModifyRaidModelName_(0, 0, names), 1);
    e.with([&](emu::Model& m) {
        const emu::Array& a = *m.state.arrays[0];
        EXPECT_EQ(a.standbyTimer, 0x0123);
        EXPECT_EQ(std::memcmp(a.password.data(), password, 8), 0);
        EXPECT_EQ(a.name, "Archive Mirror");
        EXPECT_EQ(a.secondName, "Shelf 3");
    });
    // A RAID port without an array: the controller refuses.
    EXPECT_EQ(_SetStandbyTimer_(0, 3, 10), 0);
}

TEST_F(Settings, AlarmMute) {
    emu::Enclosure& e = controller();
    discoverAll(1);
    // One request of kind (1, 6) with byte 1 at plain[12] sets the emulator's buzzer to muted.
    ASSERT_EQ(_SetAlarmMute_(0), 1);
    EXPECT_TRUE(e.with([](emu::Model& m) { return m.state.chip.buzzerMuted; }));
    ASSERT_EQ(tap.of(1, 6).size(), 1u);
    EXPECT_EQ(tap.of(1, 6)[0].plain[12], 1);
}

// Mode 1 sets the listed ports to blink mode 10 and saves their earlier modes. Mode 0 or 2
// restores them. A second on keeps the saved modes of ports already blinking and saves port 4's
// mode 6.
TEST_F(Settings, IdentifyOnThenOffRestoresTheModes) {
    emu::Enclosure& e = controller();
    setLights(e, {1, 2, 3, 5, 6, 7});
    discoverAll(1);
    const std::uint8_t ports[] = {0, 3};
    ASSERT_EQ(_IdentifyDisk_(1, 0, ports, 2), 1);
    EXPECT_EQ(lights(e), (std::array<std::uint8_t, 6>{10, 2, 3, 10, 6, 7}));
    ASSERT_EQ(_IdentifyDisk_(0, 0, nullptr, 0), 1);
    EXPECT_EQ(lights(e), (std::array<std::uint8_t, 6>{1, 2, 3, 5, 6, 7}));

    // A second "on" before the "off" does not make blinking the mode to return to.
    const std::uint8_t more[] = {4};
    ASSERT_EQ(_IdentifyDisk_(1, 0, ports, 2), 1);
    ASSERT_EQ(_IdentifyDisk_(1, 0, more, 1), 1);
    EXPECT_EQ(lights(e), (std::array<std::uint8_t, 6>{10, 2, 3, 10, 10, 7}));
    ASSERT_EQ(_IdentifyDisk_(2, 0, nullptr, 0), 1);
    EXPECT_EQ(lights(e), (std::array<std::uint8_t, 6>{1, 2, 3, 5, 6, 7}));
}

// Saved modes are kept per controller. Turning off controller 0 does not restore controller 1's
// mode 3 lights as 1, or the reverse.
TEST_F(Settings, IdentifyRemembersModesPerController) {
    emu::Enclosure& a = controller(0);
    emu::Enclosure& b = controller(8);
    setLights(a, {1, 1, 1, 1, 1, 1});
    setLights(b, {3, 3, 3, 3, 3, 3});
    discoverAll(2);
    const std::uint8_t port[] = {2};
    ASSERT_EQ(_IdentifyDisk_(1, 0, port, 1), 1);
    ASSERT_EQ(_IdentifyDisk_(1, 1, port, 1), 1);
    ASSERT_EQ(_IdentifyDisk_(0, 0, nullptr, 0), 1);
    ASSERT_EQ(_IdentifyDisk_(0, 1, nullptr, 0), 1);
    EXPECT_EQ(lights(a), (std::array<std::uint8_t, 6>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(lights(b), (std::array<std::uint8_t, 6>{3, 3, 3, 3, 3, 3}));
}

// A write stores two 64-byte copies. Copy 0 gets option byte 0x32 for mode 1 or 0x22 for mode 2,
// and copy 1 gets 0x72 or 0x62. Vendor is at 28, key at 32, and each copy is sealed with
// keyRecordCrc at 0.
TEST_F(Settings, KeyWriteThenReadRoundTrips) {
    emu::Enclosure& e = controller();
    discoverAll(1);
    struct Case {
        std::uint8_t mode;
        std::uint8_t opt0, opt1;
    } cases[] = {{1, 0x32, 0x72}, {2, 0x22, 0x62}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        AesKeyInfo in{};
        in.KeyMode = c.mode;
        for (int i = 0; i < 32; ++i) in.Key[i] = static_cast<std::uint8_t>(0xA0 + i + c.mode);
        const std::string out = traced([&] { ASSERT_EQ(_WriteAESKeyInfo_(0, &in), 1); });
        EXPECT_EQ(out, "#####WriteAESKeyInfo exit (1)\n");

        const auto area = e.with([](emu::Model& m) { return m.state.chip.keyArea; });
        for (int copy = 0; copy < 2; ++copy) {
            std::uint8_t rec[kKeyRecordSize];
            std::memcpy(rec, area.data() + 64 * copy, sizeof rec);
            EXPECT_EQ(rec[4], copy ? c.opt1 : c.opt0);
            EXPECT_EQ(le::load32(rec + 28), kDefaultVendorID);
            EXPECT_EQ(std::memcmp(rec + 32, in.Key, 32), 0);
            EXPECT_EQ(le::load32(rec), keyRecordCrc(rec)) << "sealed with its checksum";
        }

        AesKeyInfo back;
        std::memset(&back, 0x5A, sizeof back);
        // The read reports copy 0's option byte in its trace and recovers mode, vendor match and
        // key.
        const std::string readTrace = traced([&] { ASSERT_EQ(_ReadAESKeyInfo_(0, &back), 1); });
        EXPECT_EQ(back.Valid, 1);
        EXPECT_EQ(back.KeyMode, c.mode);
        EXPECT_EQ(back.VendorMatch, 1);
        EXPECT_EQ(std::memcmp(back.Key, in.Key, 32), 0);
        char optLine[32];
        std::snprintf(optLine, sizeof optLine, "stAes.Opt = 0x%X\n", c.opt0);
        EXPECT_NE(readTrace.find("@@@@@ReadAESKeyInfo ##0\n"), std::string::npos);
        EXPECT_NE(readTrace.find(optLine), std::string::npos);
        EXPECT_NE(readTrace.find("stAes.Pid = 0x871F4054\n"), std::string::npos);
    }
}

// Valid needs both a matching nonzero checksum and the option cases shown: 0x02 gives 0 and an
// unsealed 0x32 gives 0. A foreign vendor stays valid with VendorMatch 0. Key bytes are copied
// even when invalid, so record byte 40 appears at Key[8].
TEST_F(Settings, KeyRecordsThatDoNotReadAsValid) {
    emu::Enclosure& e = controller();
    discoverAll(1);
    auto store = [&](std::uint8_t opt, std::uint32_t pid, bool sealed) {
        std::uint8_t rec[kKeyRecordSize] = {};
        rec[4] = opt;
        le::store32(rec + 28, pid);
        rec[40] = 0x77;
        le::store32(rec, sealed ? keyRecordCrc(rec) : 0);
        e.with([&](emu::Model& m) { std::memcpy(m.state.chip.keyArea.data(), rec, 64); });
    };
    struct Case {
        const char* name;
        std::uint8_t opt;
        std::uint32_t pid;
        bool sealed;
        std::uint8_t valid, mode, vendor;
    } cases[] = {
        {"whole", 0x22, kDefaultVendorID, true, 1, 2, 1},
        {"no key present", 0x02, kDefaultVendorID, true, 0, 2, 1},
        {"checksum 0", 0x32, kDefaultVendorID, false, 0, 1, 1},
        {"other vendor", 0x22, 0x12345678, true, 1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.opt, c.pid, c.sealed);
        AesKeyInfo out;
        ASSERT_EQ(_ReadAESKeyInfo_(0, &out), 1);
        EXPECT_EQ(out.Valid, c.valid);
        EXPECT_EQ(out.KeyMode, c.mode);
        EXPECT_EQ(out.VendorMatch, c.vendor);
        EXPECT_EQ(out.Key[40 - 32], 0x77);
    }

    AesKeyInfo out;
    std::memset(&out, 0x5A, sizeof out);
    // Swallowing (4, 4) fails the read. The output was zeroed before the request, so the 0x5A fill
    // is gone.
    tap.swallow = {4, 4};
    const std::string failed = traced([&] { EXPECT_EQ(_ReadAESKeyInfo_(0, &out), 0); });
    EXPECT_EQ(failed, "@@@@@ReadAESKeyInfo exit (fail)\n");
    EXPECT_EQ(out.Valid, 0) << "the output is zeroed first";
    EXPECT_EQ(out.Key[0], 0);

    AesKeyInfo in{};
    tap.clear();
    const std::string writeFailed = traced([&] { EXPECT_EQ(_WriteAESKeyInfo_(0, &in), 0); });
    EXPECT_EQ(writeFailed, "#####WriteAESKeyInfo exit (0)\n");
    // The write sends copy 0, gets no answer, and does not send copy 1.
    EXPECT_EQ(tap.of(4, 4).size(), 1u) << "stops at the first failed copy";
}

// _SetVendorID_ returns the new word, which leads every later request. A controller keyed to
// another vendor ignores the request and returns 0.
TEST_F(Settings, VendorWordLeadsLaterRequests) {
    emu::Enclosure& e = controller();
    discoverAll(1);
    EXPECT_EQ(_SetVendorID_(0x12345678), 0x12345678u);
    EXPECT_EQ(_SetAlarmMute_(0), 0) << "the controller ignores another vendor's requests";
    ASSERT_EQ(tap.of(1, 6).size(), 1u);
    EXPECT_EQ(tap.of(1, 6)[0].vendor(), 0x12345678u);
    EXPECT_FALSE(e.with([](emu::Model& m) { return m.state.chip.buzzerMuted; }));

    e.with([](emu::Model& m) { m.state.chip.vendor = 0x12345678; });
    EXPECT_EQ(_SetAlarmMute_(0), 1);
    EXPECT_TRUE(e.with([](emu::Model& m) { return m.state.chip.buzzerMuted; }));
    EXPECT_EQ(_SetVendorID_(kDefaultVendorID), kDefaultVendorID);
    // _SetVendorID_ sends nothing itself, so the last recorded request is the mute still carrying
    // 0x12345678.
    EXPECT_EQ(tap.requests.back().vendor(), 0x12345678u);
}

// _SetNotifyFlag_ only sets g_RescanRequest and sends nothing. The next discovery pass clears it.
TEST_F(Settings, RescanRequestLastsUntilTheNextPass) {
    controller();
    discoverAll(1);
    EXPECT_EQ(_SetNotifyFlag_(1), 1);
    EXPECT_EQ(g_RescanRequest, 1u);
    EXPECT_TRUE(tap.requests.empty());
    discoverAll(1);
    EXPECT_EQ(g_RescanRequest, 0u);
}

// Reboot runs the hook and returns nonzero on success with no trace. On failure it returns 0 and
// traces an error line.
TEST_F(Settings, RestartGoesThroughThePlatform) {
    int calls = 0;
    bool result = true;
    setRebootHook([&] {
        ++calls;
        return result;
    });
    EXPECT_EQ(traced([&] { EXPECT_NE(_RebootSystem_(), 0); }), "");
    result = false;
    EXPECT_EQ(traced([&] { EXPECT_EQ(_RebootSystem_(), 0); }), "Error! ExitWindowsEx fail!\n");
    EXPECT_EQ(calls, 2);
}

// Each device operation: refused arguments open nothing, and a drive that
// cannot be opened is tried five times, 500 ms apart, and traced.
TEST_F(Settings, CommonFrame) {
    // A refused call opens nothing. With opens failing, a valid call opens five times, sleeps four
    // times 500 ms between attempts, traces "open handle failed!!" and sends no request.
    controller();
    discoverAll(1);
    SmartAttribute attrs[VOLKIT_SMART_SLOTS];
    AesKeyInfo key{};
    const std::uint8_t bytes[72] = {};
    const std::uint8_t badPort[] = {5};
    struct Case {
        const char* name;
        // The refused arguments are an out-of-range port or drive, or a null buffer.
        std::function<int()> refused;  // bad arguments
        std::function<int()> call;     // good arguments
    } cases[] = {
        {"GetDiskSmartInfo", [&] { return _GetDiskSmartInfo_(0, 5, attrs); },
         [&] { return _GetDiskSmartInfo_(0, 0, attrs); }},
        {"GetDiskSmartInfo", [&] { return _GetDiskSmartInfo_(0, 0, nullptr); }, nullptr},
        {"ModifyRaidPassword", [&] { return _ModifyRaidPassword_(0, 5, bytes); },
         [&] { return _ModifyRaidPassword_(0, 0, bytes); }},
        {"ModifyRaidPassword", [&] { return _ModifyRaidPassword_(0, 0, nullptr); }, nullptr},
        {"ModifyRaidModelName", [&] { return _ModifyRaidModelName_(8, 0, bytes); },
         [&] { return _ModifyRaidModelName_(0, 0, bytes); }},
        {"ModifyRaidModelName", [&] { return _ModifyRaidModelName_(0, 0, nullptr); }, nullptr},
        {"SetRebuildPriority", [&] { return _SetRebuildPriority_(0, 5, 1); },
         [&] { return _SetRebuildPriority_(0, 0, 1); }},
        {"SetStandbyTimer", [&] { return _SetStandbyTimer_(0, 5, 1); },
         [&] { return _SetStandbyTimer_(0, 0, 1); }},
        {"SetAlarmMute", [&] { return _SetAlarmMute_(8); }, [&] { return _SetAlarmMute_(0); }},
        {"IdentifyDisk", [&] { return _IdentifyDisk_(1, 0, badPort, 1); },
         [&] { return _IdentifyDisk_(0, 0, nullptr, 0); }},
        {"IdentifyDisk", [&] { return _IdentifyDisk_(1, 0, nullptr, 1); }, nullptr},
        {"ReadAESKeyInfo", [&] { return _ReadAESKeyInfo_(0, nullptr); },
         [&] { return _ReadAESKeyInfo_(0, &key); }},
        {"WriteAESKeyInfo", [&] { return _WriteAESKeyInfo_(8, &key); },
         [&] { return _WriteAESKeyInfo_(0, &key); }},
        {"ConfigRaid", [&] { return _ConfigRaid_(0, 1, nullptr, 0, nullptr, 1); },
         [&] { return _ConfigRaid_(0, 0, nullptr, 0, nullptr, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tap.clear();
        EXPECT_EQ(c.refused(), 0);
        EXPECT_EQ(tap.opens, 0);
        if (!c.call) continue;

        tap.failOpens = true;
        const std::uint64_t slept = backend.sleptMs();
        const std::string out = traced([&] { EXPECT_EQ(c.call(), 0); });
        tap.failOpens = false;
        EXPECT_EQ(tap.opens, 5);
        EXPECT_EQ(backend.sleptMs() - slept, 4u * 500);
        EXPECT_NE(out.find(std::string(c.name) + ": open handle failed!!\n"), std::string::npos)
            << out;
        EXPECT_TRUE(tap.requests.empty());
    }

    // Below lock sector 28 nothing is sent, except the S.M.A.R.T. read,
    // which accepts 11 and up.
    CtrlDrive[0].nLockSector = 20;
    // With lock sector 20, below 28, mute, standby and key read return 0 without sending.
    tap.clear();
    EXPECT_EQ(_SetAlarmMute_(0), 0);
    EXPECT_EQ(_SetStandbyTimer_(0, 0, 1), 0);
    EXPECT_EQ(_ReadAESKeyInfo_(0, &key), 0);
    EXPECT_TRUE(tap.requests.empty());
    // The S.M.A.R.T. read accepts 11 and up, so at sector 20 it sends its first (2, 3) request,
    // then fails with 0.
    EXPECT_EQ(_GetDiskSmartInfo_(0, 0, attrs), 0) << "no mailbox at sector 20";
    EXPECT_EQ(tap.of(2, 3).size(), 1u);
}

}  // namespace
