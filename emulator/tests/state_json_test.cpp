// The state description survives a round trip through JSON, a file written
// by an earlier build still loads, and a damaged description is refused with
// a message naming the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "json_state.h"
#include "scenario.h"

using namespace emu;
using nlohmann::json;

namespace {

// Builds the sample enclosure, applies the unplug and button press, then sets one key-area byte
// and one register inside `with()`. It converts to JSON inside that same call, so the returned
// description includes both edits.
json sampleState() {
    Enclosure e;
    scenario::sample(e);
    e.unplug(1);  // a degraded array and a disk on the shelf
    e.pressButton();
    return e.with([](Model& m) {
        m.state.chip.keyArea[5] = 0x42;
        m.state.chip.registers[0x1234] = 7;
        return stateToJson(m.state);
    });
}

// Comparing JSON against JSON cannot catch a member that both `stateToJson` and `stateFromJson`
// leave out. The member-by-member test below covers that. The explicit checks confirm that the
// unplug put one disk on the shelf and left array 0 degraded.
TEST(StateJson, RoundTrip) {
    const json j = sampleState();
    const State s = stateFromJson(j);
    EXPECT_EQ(stateToJson(s), j);
    EXPECT_EQ(s.shelf.size(), 1u);
    EXPECT_EQ(s.arrays[0]->status, kDegraded);
    EXPECT_EQ(s.chip.keyArea[5], 0x42);
}

// A description with one damage done: loading refuses it, and the error
// names what is wrong.
struct Damage {
    // Label for the case, printed in every failure message.
    const char* what;
    // A plain function pointer: the captureless lambdas in the case tables convert to it.
    void (*damage)(json&);
    // Only a fragment of the error text, matched as a substring, so the rest of the wording may
    // change freely.
    const char* message;
};

// `N` is deduced from the array reference, so the case tables need no separate count. Each case
// damages a fresh copy of `base`, so damages never pile up from one case to the next.
template <std::size_t N>
void expectRefused(const json& base, const Damage (&cases)[N]) {
    for (const Damage& c : cases) {
        json j = base;
        c.damage(j);
        try {
            stateFromJson(j);
            // Reached only when loading did not throw. `ADD_FAILURE` records the failure and lets
            // the loop go on to the remaining cases.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const StateError& e) {
            // Only `StateError` is caught here. A different exception type escapes this function
            // and fails the test as a whole.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

// Each case breaks one thing: the top-level type, a missing object, a field type, the port count
// (erasing one of the five leaves four), a hex length, hex characters, or a register key that is
// not a number.
TEST(StateJson, DamagedDescriptionsAreRefused) {
    const Damage cases[] = {
        {"not an object", [](json& j) { j = json::array(); }, "not a JSON object"},
        {"chip missing", [](json& j) { j.erase("chip"); }, "\"chip\""},
        {"serial is text", [](json& j) { j["chip"]["serial"] = "x"; },
         "\"serial\" has the wrong type"},
        {"four ports", [](json& j) { j["ports"].erase(0); }, "five ports"},
        {"key area short", [](json& j) { j["chip"]["key_area"] = "00"; },
         "\"key_area\" has the wrong length"},
        {"tag not hex", [](json& j) { j["arrays"][0]["tag"] = "zzzzzzzzzzzzzzzz"; },
         "not hexadecimal"},
        {"register key", [](json& j) { j["chip"]["registers"]["abc"] = 1; }, "registers"},
    };
    // The sample state is a valid base, so any refusal comes from the single damage applied.
    expectRefused(sampleState(), cases);
}

// Every stored member away from its default, so that a member the file
// leaves out cannot come back equal by chance.
State fullState() {
    State s;
    Chip& c = s.chip;
    c.chipId = 0x1234;
    c.serial = 0x0BADF00D;
    c.vendor = 0x12345678;
    c.chipVersion = 0x21;
    c.flashModeBits = 0x03;
    c.firmwareVersion = 0x0201;
    c.firmwareDate = 0x2512;
    c.featureBytes = {0x01, 0x02, 0x03, 0x04};
    c.idString0 = "emulated id zero";
    c.idString1 = "emulated id one";
    c.signature = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    c.byte164 = 0x20;
    c.monitor = false;
    c.monitorCaps = 0x11;
    c.voltMultiplier = -7;
    c.temperature = 51;
    // Three voltage channels of four bytes each. The 255 makes a byte at its largest value survive
    // the trip.
    c.volts = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 255}}};
    c.fanExponent = 3;
    c.fanCount = 0x7F;
    c.notify = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x40};
    c.firmwareFlag = 1;
    c.bootBank = 1;
    c.buzzerMuted = true;
    c.lights = {0, 1, 3, 4, 5, 6};
    // Fills the key area with a varying pattern: `i * 7 + 1` truncated to a byte, so index 40
    // gives 281, stored as 25. A shifted or truncated area therefore compares unequal.
    for (std::size_t i = 0; i < c.keyArea.size(); ++i)
        c.keyArea[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // Register keys are addresses stored as data. The missing-key test below skips them for that
    // reason.
    c.registers = {{0x0001, 0xFF}, {0xFCD7, 1}};

    // Every text field of the disk comes from its serial, so disks placed in the wrong port or
    // shelf slot compare unequal.
    auto disk = [](const std::string& serial, std::uint8_t raid) {
        Disk d;
        d.model = "Calder CX" + serial;
        d.serial = serial;
        d.firmware = "VK2.0000";
        d.sizeUnits = 0x1D1C1;
        // Page and SMART values are given positionally, so they depend on the member order of
        // `Page` and `SmartState`.
        d.pages[0] = Page{kPageMember, raid, 1, 0x10, 0x2000, "A-" + serial};
        d.pages[1] = Page{kPageSpare, 4, kNoMember, 0x2010, 0x300, "B-" + serial};
        d.smart = SmartState{47, 0xFFFFFFFE, 9, 1, 2, 3, 4, 6100};
        return d;
    };
    // Only ports 0 and 3 hold disks. The round trip must keep the other ports empty as well as
    // restore the filled ones.
    s.ports[0] = disk("PORT0", 1);
    s.ports[3] = disk("PORT3", 2);
    Array a;
    a.name = "Archive";
    a.serial = "ARR0007";
    a.level = kRaid5;
    a.status = kRebuilding;
    a.capacity = 0x3A000;
    a.flags = 0x01;
    a.optionValue = 0x0102;
    a.tag = {9, 8, 7, 6, 5, 4, 3, 2};
    // One member in each of three states. `rebuildTarget` 1 below points at the rebuilding one,
    // which keeps the "rebuild target past the members" check of the refusal tests in range.
    a.members = {Member{kMemberMissing, 4, 1, 0x10, 0x2000},
                 Member{kMemberRebuilding, 3, 1, 0x20, 0x2001},
                 Member{kMemberOnline, 0, 0, 0x30, 0x2002}};
    a.rebuildTarget = 1;
    a.rebuildProgress = 0x1234;
    a.priorityBits = 0x30;
    a.standbyTimer = 0x0203;
    // The zero byte inside the password means a conversion that stopped at NUL would shorten it
    // and fail the comparison.
    a.password = {'s', 'e', 'c', 'r', 'e', 't', 0, 1};
    a.secondName = "second";
    // Only RAID port 2 holds an array. The JSON pointers below therefore use `/arrays/2/...`.
    s.arrays[2] = a;
    s.shelf["SHELF1"] = disk("SHELF1", 3);
    s.flash.timing = FlashTiming{5, 4, 2};
    s.nextArrayNumber = 42;
    // A fractional value, so a conversion through an integer would show.
    s.rebuildUnitsPerSecond = 123.5;
    // 2^40 + 3 = 1099511627779, which does not fit in 32 bits, so any narrowing on the way shows.
    s.nowMs = (std::uint64_t{1} << 40) + 3;
    s.lastApplyFlag = 0x80;
    s.lastConfigError = "refused: too few disks";
    return s;
}

// Member by member, without going through JSON, so that a member the file
// leaves out shows here by name.
template <class T>
void same(const T& a, const T& b, const char* member) {
    // Streams the member's name into the failure, so a member lost in the file is reported by name
    // rather than as an unequal whole.
    EXPECT_EQ(a, b) << member;
}
// Stringizes the argument, so `SAME(pages[i].kind)` reports "pages[i].kind". It only works where
// the compared objects are named `a` and `b`.
#define SAME(m) same(a.m, b.m, #m)

void expectSame(const Disk& a, const Disk& b) {
    // The comma operator chains the calls. Each one reports independently.
    SAME(model), SAME(serial), SAME(firmware), SAME(sizeUnits);
    for (std::size_t i = 0; i < a.pages.size(); ++i) {
        // Adds the page index to any failure reported inside this iteration.
        SCOPED_TRACE("page " + std::to_string(i));
        SAME(pages[i].kind), SAME(pages[i].raid), SAME(pages[i].member), SAME(pages[i].base);
        SAME(pages[i].size), SAME(pages[i].arraySerial);
    }
    SAME(smart.temperature), SAME(smart.powerOnHours), SAME(smart.powerCycles);
    SAME(smart.reallocated), SAME(smart.pending), SAME(smart.offlineUncorrectable);
    SAME(smart.crcErrors), SAME(smart.spinUpMs);
}

void expectSame(const Array& a, const Array& b) {
    SAME(name), SAME(serial), SAME(level), SAME(status), SAME(capacity), SAME(flags);
    // The member count is compared first. The loop below then stops at the shorter list, so
    // unequal counts are reported once without indexing past either list.
    SAME(optionValue), SAME(tag), SAME(members.size()), SAME(rebuildTarget);
    SAME(rebuildProgress), SAME(priorityBits), SAME(standbyTimer), SAME(password);
    SAME(secondName);
    for (std::size_t i = 0; i < std::min(a.members.size(), b.members.size()); ++i) {
        SCOPED_TRACE("member " + std::to_string(i));
        SAME(members[i].state), SAME(members[i].port), SAME(members[i].page);
        SAME(members[i].base), SAME(members[i].size);
    }
}

void expectSame(const State& a, const State& b) {
    SAME(chip.chipId), SAME(chip.serial), SAME(chip.vendor), SAME(chip.chipVersion);
    SAME(chip.flashModeBits), SAME(chip.firmwareVersion), SAME(chip.firmwareDate);
    SAME(chip.featureBytes), SAME(chip.idString0), SAME(chip.idString1), SAME(chip.signature);
    SAME(chip.byte164), SAME(chip.monitor), SAME(chip.monitorCaps), SAME(chip.voltMultiplier);
    SAME(chip.temperature), SAME(chip.fanExponent), SAME(chip.fanCount), SAME(chip.notify);
    SAME(chip.firmwareFlag), SAME(chip.bootBank), SAME(chip.buzzerMuted), SAME(chip.lights);
    SAME(chip.keyArea), SAME(chip.registers);
    // `a` and `b` have the same type, so the channel count from `a` also indexes `b`.
    for (std::size_t k = 0; k < a.chip.volts.size(); ++k) {
        SCOPED_TRACE("voltage channel " + std::to_string(k));
        SAME(chip.volts[k].low), SAME(chip.volts[k].high), SAME(chip.volts[k].reading);
        SAME(chip.volts[k].scale);
    }
    for (std::size_t p = 0; p < a.ports.size(); ++p) {
        SCOPED_TRACE("port " + std::to_string(p));
        // `ASSERT_EQ` returns from this function on a mismatch, so the line below never
        // dereferences an empty optional.
        ASSERT_EQ(a.ports[p].has_value(), b.ports[p].has_value());
        if (a.ports[p]) expectSame(*a.ports[p], *b.ports[p]);
    }
    for (std::size_t r = 0; r < a.arrays.size(); ++r) {
        SCOPED_TRACE("RAID port " + std::to_string(r));
        ASSERT_EQ(a.arrays[r].has_value(), b.arrays[r].has_value());
        if (a.arrays[r]) expectSame(*a.arrays[r], *b.arrays[r]);
    }
    // The loop advances both iterators together and stops on `a`'s end, so equal sizes must be
    // asserted first to keep `j` in range.
    ASSERT_EQ(a.shelf.size(), b.shelf.size());
    for (auto i = a.shelf.begin(), j = b.shelf.begin(); i != a.shelf.end(); ++i, ++j) {
        EXPECT_EQ(i->first, j->first);
        expectSame(i->second, j->second);
    }
    SAME(flash.timing.erasePolls), SAME(flash.timing.programPolls);
    SAME(flash.timing.statusPolls), SAME(nextArrayNumber), SAME(rebuildUnitsPerSecond);
    SAME(nowMs), SAME(lastApplyFlag), SAME(lastConfigError);
}

#undef SAME

// Reads the whole file. A missing file gives an empty string, which the caller asserts against.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares members directly instead of JSON, so a member dropped in both directions is caught.
TEST(StateJson, FullyPopulatedStateComesBackMemberByMember) {
    const State s = fullState();
    expectSame(stateFromJson(stateToJson(s)), s);
}

// A file as an earlier build wrote it (the state folder's state.json) loads
// to the same state and is written again byte for byte.
TEST(StateJson, FileFromAnEarlierBuildLoads) {
    // `EMU_TEST_DATA` is a string literal joined to the file name at compile time.
    const std::string text = fileText(EMU_TEST_DATA "/full_state.json");
    ASSERT_FALSE(text.empty());
    const State s = stateFromJson(json::parse(text));
    expectSame(s, fullState());
    // Writing with a one-space indent plus a trailing newline must reproduce the file exactly. Any
    // change in key order, indentation or number formatting fails this check.
    EXPECT_EQ(stateToJson(s).dump(1) + "\n", text);
}

// Every key but the few added later is required: taking any one away is
// refused with its name, and the later ones fall back to their defaults.
TEST(StateJson, EveryMissingKeyIsNamedOrDefaulted) {
    // Starts from the full state, so every optional key is present before one is taken away.
    const json full = stateToJson(fullState());
    const State defaults;
    // Keys that may be absent, each with a check that loading still gives the expected value. For
    // `level_name`, the check is that the array keeps level `kRaid5` without it.
    const std::map<std::string, std::function<bool(const State&)>> defaulted = {
        {"/now_ms", [&](const State& s) { return s.nowMs == defaults.nowMs; }},
        {"/last_apply_flag",
         [&](const State& s) { return s.lastApplyFlag == defaults.lastApplyFlag; }},
        {"/last_config_error",
         [&](const State& s) { return s.lastConfigError == defaults.lastConfigError; }},
        {"/arrays/2/level_name", [](const State& s) { return s.arrays[2]->level == kRaid5; }},
    };
    std::set<std::string> tried;
    // `flatten` maps each leaf's JSON pointer to its value. Array elements become index segments,
    // as in "/ports/3/smart/spin_up_ms".
    const json leaves = full.flatten();
    for (const auto& [leaf, value] : leaves.items()) {
        // Every object member on the way to each leaf; register addresses are data.
        for (json::json_pointer p(leaf); !p.empty(); p = p.parent_pointer()) {
            const json& parent = full.at(p.parent_pointer());
            // Skips array elements (removing one changes a count, which the refusal tables cover),
            // register addresses, and pointers already tried. `insert` returning `false` marks a
            // duplicate.
            if (!parent.is_object() || p.parent_pointer().to_string() == "/chip/registers" ||
                !tried.insert(p.to_string()).second)
                continue;
            json damaged = full;
            // Erases only the last token from its parent object, leaving the rest of the
            // description intact.
            damaged.at(p.parent_pointer()).erase(p.back());
            if (auto d = defaulted.find(p.to_string()); d != defaulted.end()) {
                // Loading must succeed here. A throw would escape and fail the whole test rather
                // than this one key.
                EXPECT_TRUE(d->second(stateFromJson(damaged))) << p.to_string();
                continue;
            }
            try {
                stateFromJson(damaged);
                ADD_FAILURE() << p.to_string() << ": accepted without it";
            } catch (const StateError& e) {
                // The message must contain `missing field` with the quoted key name, e.g. `missing
                // field "serial"`.
                EXPECT_NE(std::string(e.what()).find("missing field \"" + p.back() + "\""),
                          std::string::npos)
                    << p.to_string() << ": " << e.what();
            }
        }
    }
    // Confirms the walk reached keys nested inside a port's disk and inside the shelf's first
    // entry, which the shelf writes as an array.
    EXPECT_TRUE(tried.count("/ports/3/smart/spin_up_ms") && tried.count("/shelf/0/pages/1/kind"));
}

// Values of the wrong JSON type, or numbers past the range of their field, each named in the
// error.
TEST(StateJson, WrongTypesAndRangesAreRefused) {
    const Damage cases[] = {
        {"byte too large", [](json& j) { j["chip"]["temperature"] = 256; },
         "\"temperature\" is out of range"},
        {"negative count", [](json& j) { j["next_array_number"] = -1; },
         "\"next_array_number\" is out of range"},
        {"negative time", [](json& j) { j["now_ms"] = -5; }, "\"now_ms\" is out of range"},
        {"fraction for a count", [](json& j) { j["chip"]["serial"] = 1.5; },
         "\"serial\" has the wrong type"},
        {"flag as a number", [](json& j) { j["chip"]["monitor"] = 1; },
         "\"monitor\" has the wrong type"},
        {"text as a number", [](json& j) { j["ports"][0]["model"] = 7; },
         "\"model\" has the wrong type"},
        {"speed as text", [](json& j) { j["rebuild_units_per_second"] = "fast"; },
         "\"rebuild_units_per_second\" has the wrong type"},
        {"disk not an object", [](json& j) { j["ports"][0] = 5; }, "\"ports\" has the wrong type"},
        {"one page", [](json& j) { j["ports"][0]["pages"].erase(1); }, "two pages"},
        {"volts as an object", [](json& j) { j["chip"]["volts"] = json::object(); },
         "three channels"},
        {"voltage of three bytes", [](json& j) { j["chip"]["volts"][1].erase(0); }, "four bytes"},
        {"voltage reading too large", [](json& j) { j["chip"]["volts"][1][2] = 300; },
         "\"volts\" is out of range"},
        {"six members",
         [](json& j) {
             // Appends copies of member 0 until there are six, one more than the five allowed.
             auto& m = j["arrays"][2]["members"];
             while (m.size() < 6) m.push_back(m[0]);
         },
         "more than five members"},
        {"register above 16 bits", [](json& j) { j["chip"]["registers"]["65536"] = 1; },
         "registers"},
        {"register value above a byte", [](json& j) { j["chip"]["registers"]["1"] = 256; },
         "registers"},
        {"registers as a list", [](json& j) { j["chip"]["registers"] = json::array(); },
         "\"registers\" must be an object"},
        {"signed hex", [](json& j) { j["arrays"][2]["tag"] = "-100000000000000"; },
         "not hexadecimal"},
        {"shelf as an object", [](json& j) { j["shelf"] = json::object(); },
         "\"shelf\" has the wrong type"},
    };
    // The full state is the base, so every field named in the cases is present to damage.
    expectRefused(stateToJson(fullState()), cases);
}

// Values of the right type that the model cannot take (it indexes ports and
// pages with them, or runs time with them) are refused, naming the field.
TEST(StateJson, ValuesTheModelCannotTakeAreRefused) {
    // These values parse as the right type but would index past ports, pages or members, or run
    // time with an impossible speed.
    const Damage cases[] = {
        {"member port past the ports", [](json& j) { j["arrays"][2]["members"][0]["port"] = 5; },
         "\"port\" is out of range"},
        {"member port above a byte", [](json& j) { j["arrays"][2]["members"][0]["port"] = 300; },
         "\"port\" is out of range"},
        {"member page", [](json& j) { j["arrays"][2]["members"][0]["page"] = 2; },
         "\"page\" is out of range"},
        {"member state", [](json& j) { j["arrays"][2]["members"][0]["state"] = 3; },
         "\"state\" is out of range"},
        {"negative size", [](json& j) { j["ports"][0]["size_units"] = -1; },
         "\"size_units\" is out of range"},
        {"size zero", [](json& j) { j["ports"][0]["size_units"] = 0; },
         "\"size_units\" is out of range"},
        {"huge speed", [](json& j) { j["rebuild_units_per_second"] = 1e30; },
         "\"rebuild_units_per_second\" is out of range"},
        {"negative speed", [](json& j) { j["rebuild_units_per_second"] = -2.5; },
         "\"rebuild_units_per_second\" is out of range"},
        {"page kind", [](json& j) { j["ports"][0]["pages"][0]["kind"] = 1; },
         "\"kind\" is out of range"},
        {"page raid", [](json& j) { j["ports"][0]["pages"][0]["raid"] = 5; },
         "\"raid\" is out of range"},
        {"page member", [](json& j) { j["ports"][0]["pages"][0]["member"] = 7; },
         "\"member\" is out of range"},
        {"level", [](json& j) { j["arrays"][2]["level"] = 9; }, "\"level\" is out of range"},
        {"status", [](json& j) { j["arrays"][2]["status"] = 4; }, "\"status\" is out of range"},
        {"rebuild target past the members", [](json& j) { j["arrays"][2]["rebuild_target"] = 5; },
         "\"rebuild_target\" is out of range"},
        {"no members", [](json& j) { j["arrays"][2]["members"] = json::array(); },
         "an array has no members"},
        {"boot bank", [](json& j) { j["chip"]["boot_bank"] = 2; }, "\"boot_bank\" is out of range"},
    };
    // Same full-state base as the table above.
    expectRefused(stateToJson(fullState()), cases);
}

}  // namespace
