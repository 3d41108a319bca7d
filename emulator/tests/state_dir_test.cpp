// The state folder in-process: what is saved when, and that loading leaves
// the files as they are.
#include "state_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "control.h"
#include "scenario.h"

namespace fs = std::filesystem;
using namespace emu;

namespace {

struct StateFolder : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/volkit-state-dir-test-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string text(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Time alone (the clock, a rebuild's progress) waits for the periodic save;
// a control command or a flash write is saved at once.
TEST_F(StateFolder, SavesWhatMattersAtOnceAndTimeOnlyPeriodically) {
    StateDir sd(dir.string());
    Enclosure e;
    scenario::showcase(e);
    ASSERT_TRUE(sd.save(e));
    const std::string first = text("state.json");

    e.advance(5000);
    ASSERT_TRUE(sd.saveIfChanged(e));
    EXPECT_EQ(text("state.json"), first) << "time alone was saved at once";
    ASSERT_TRUE(sd.save(e));
    EXPECT_NE(text("state.json"), first) << "the periodic save missed the time";

    const std::string timed = text("state.json");
    ASSERT_TRUE(runControl(e, "unplug 3").ok);
    ASSERT_TRUE(sd.saveIfChanged(e));
    EXPECT_NE(text("state.json"), timed);
    EXPECT_NE(text("state.json").find("\"ports\": [\n  {"), std::string::npos);

    const std::string bank = text("flash1.bin");
    e.with([](Model& m) { m.state.flash.bank(1)[100] ^= 0xFF; });
    ASSERT_TRUE(sd.saveIfChanged(e));
    EXPECT_NE(text("flash1.bin"), bank);
    EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
}

// A folder that loads is not written back: not even in another layout.
TEST_F(StateFolder, LoadingWritesNothingBack) {
    {
        StateDir sd(dir.string());
        Enclosure e;
        scenario::showcase(e);
        ASSERT_TRUE(sd.save(e));
    }
    const std::string compact = nlohmann::json::parse(text("state.json")).dump();
    { std::ofstream(dir / "state.json") << compact; }
    StateDir sd(dir.string());
    Enclosure e;
    sd.load(e);
    EXPECT_EQ(text("state.json"), compact);
    ASSERT_TRUE(sd.saveIfChanged(e));
    EXPECT_EQ(text("state.json"), compact);
}

// A host names arrays with any bytes; the save must not fail on them.
TEST_F(StateFolder, NamesThatAreNotUtf8AreSaved) {
    StateDir sd(dir.string());
    Enclosure e;
    scenario::showcase(e);
    e.with([](Model& m) { m.state.arrays[0]->name = "Arch\xF8\xFFive"; });
    ASSERT_TRUE(sd.save(e));
    const auto j = nlohmann::json::parse(text("state.json"));
    EXPECT_EQ(j["arrays"][0]["name"], "Arch\uFFFD\uFFFDive");
}

TEST_F(StateFolder, ServingRecord) {
    StateDir sd(dir.string());
    EXPECT_FALSE(sd.servingRecord());
    ASSERT_TRUE(sd.recordServing("/mnt/a b"));
    EXPECT_EQ(sd.servingRecord(), "/mnt/a b");
    sd.clearServingRecord();
    EXPECT_FALSE(sd.servingRecord());
}

}  // namespace
