// The state description survives a round trip through JSON, and a damaged
// description is refused with a message naming the field.
#include <gtest/gtest.h>

#include "json_state.h"
#include "scenario.h"

using namespace emu;
using nlohmann::json;

namespace {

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

TEST(StateJson, RoundTrip) {
    const json j = sampleState();
    const State s = stateFromJson(j);
    EXPECT_EQ(stateToJson(s), j);
    EXPECT_EQ(s.shelf.size(), 1u);
    EXPECT_EQ(s.arrays[0]->status, kDegraded);
    EXPECT_EQ(s.chip.keyArea[5], 0x42);
}

TEST(StateJson, DamagedDescriptionsAreRefused) {
    struct Case {
        const char* what;
        void (*damage)(json&);
        const char* message;
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
        json j = sampleState();
        c.damage(j);
        try {
            stateFromJson(j);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const StateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

}  // namespace
