// The daemon's control language, run against an in-process enclosure.
#include "control.h"

#include <gtest/gtest.h>

#include "json_state.h"
#include "scenario.h"

using namespace emu;

namespace {

// The JSON dump serves as a snapshot of the whole state, compared before and after refused texts.
std::string stateToJsonString(const Model& m) { return stateToJson(m.state).dump(); }

struct Control : ::testing::Test {
    Enclosure enc;
    // Every case starts from the sample: 2, 2, 3 and 4 TB disks on ports 0 to 3, a RAID 1 on ports
    // 0 and 1, and port 4 empty.
    void SetUp() override { scenario::sample(enc); }
    std::string run(const std::string& text) {
        // Folds a result into "ok" or the refusal message, so each expectation compares a single
        // string.
        const auto r = runControl(enc, text);
        return r.ok ? "ok" : r.message;
    }
};

TEST_F(Control, CommandsTakeEffect) {
    EXPECT_EQ(run("unplug 3"), "ok");
    EXPECT_FALSE(enc.with([](Model& m) { return m.state.ports[3].has_value(); }));
    // The words after the size form the model, spaces included.
    EXPECT_EQ(run("plug 4 ZX0042 2TB Orvik OV2000 Pro"), "ok");
    const auto d = enc.with([](Model& m) { return *m.state.ports[4]; });
    EXPECT_EQ(d.model, "Orvik OV2000 Pro");
    EXPECT_EQ(d.serial, "ZX0042");
    EXPECT_EQ(d.sizeUnits, scenario::unitsFromTB(2));
    // The lines of one text run in order. 500GB gives 5e11 / 33554432 = 14901.2, so 14901 units.
    // After button, notify byte 9 reads 0x40, and after sata-error, byte 2 reads 0x03.
    EXPECT_EQ(run("plug 3 SMALL1 500GB Tiny\nbutton\nsata-error 0x3"), "ok");
    EXPECT_EQ(enc.with([](Model& m) { return m.state.ports[3]->sizeUnits; }), 14901u);
    EXPECT_EQ(enc.with([](Model& m) { return m.state.chip.notify[9]; }), 0x40);
    EXPECT_EQ(enc.with([](Model& m) { return m.state.chip.notify[2]; }), 0x03);
    EXPECT_EQ(run("smart 0 temperature 55\nsmart 0 reallocated 12\nchip-temperature 61"), "ok");
    const auto smart = enc.with([](Model& m) { return m.state.ports[0]->smart; });
    EXPECT_EQ(smart.temperature, 55);
    EXPECT_EQ(smart.reallocated, 12u);
    EXPECT_EQ(enc.with([](Model& m) { return m.state.chip.temperature; }), 61);
    EXPECT_EQ(run("rebuild-speed 500"), "ok");
    EXPECT_EQ(enc.with([](Model& m) { return m.state.rebuildUnitsPerSecond; }), 500);
}

TEST_F(Control, FaultCommandsSetTheirCounters) {
    // Each fault command sets its counter, and read-error also names the drive its I/O faults
    // apply to.
    EXPECT_EQ(run("drop 2\nwrong-seq 1\nfail-status 3 0x40\nread-error 4 raid0\ndelay 1 250"),
              "ok");
    Faults f = enc.faults();
    EXPECT_EQ(f.dropAnswers, 2);
    EXPECT_EQ(f.wrongSequence, 1);
    EXPECT_EQ(f.failStatus, 3);
    EXPECT_EQ(f.failStatusValue, 0x40);
    EXPECT_EQ(f.readErrors, 4);
    EXPECT_EQ(f.ioDrive, "raid0");
    EXPECT_EQ(f.delayedAnswers, 1);
    EXPECT_EQ(f.delayMs, 250u);
    EXPECT_EQ(run("write-error 1\nshort 2 sata3\ngone"), "ok");
    f = enc.faults();
    EXPECT_EQ(f.writeErrors, 1);
    EXPECT_EQ(f.shortTransfers, 2);
    EXPECT_TRUE(f.gone);
    // clear-faults resets both the counters and the gone flag.
    EXPECT_EQ(run("clear-faults"), "ok");
    EXPECT_EQ(enc.faults().dropAnswers, 0);
    EXPECT_FALSE(enc.faults().gone);
}

TEST_F(Control, BadInputIsRefusedAndChangesNothing) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Every text here is refused with a message containing the given part; unplug 4 and smart 4
    // fail because the sample leaves port 4 empty.
    const Case cases[] = {
        {"explode", "line 1: unknown command \"explode\""},
        {"unplug", "\"unplug\" takes 1 arguments"},
        {"unplug 7", "port \"7\" is not a number from 0 to 4"},
        {"unplug two", "port \"two\""},
        {"plug 4 SER 2TB", "\"plug\" takes PORT SERIAL SIZE MODEL"},
        {"plug 4 SER 2XB Model", "size \"2XB\""},
        {"plug 4 SER 0 Model", "size must not be 0"},
        {"button now", "\"button\" takes 0 arguments"},
        {"read-error 1 disk9", "drive \"disk9\""},
        {"fail-status 1 0", "status 0"},
        {"smart 0 humidity 3", "unknown S.M.A.R.T. field \"humidity\""},
        {"smart 0 temperature 300", "temperature must be 0 to 255"},
        {"smart 4 pending 1", "port 4 is empty"},
        {"unplug 4", "port 4 is empty"},
        {"", "no command given"},
        // A bad second line stops the first from running too.
        {"unplug 0\nfrobnicate", "line 2: unknown command"},
    };
    const auto before = enc.with([](Model& m) { return stateToJsonString(m); });
    for (const Case& c : cases) {
        const auto r = runControl(enc, c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.text << " -> " << r.message;
    }
    // The snapshot is unchanged, including after the text whose first line alone was valid.
    EXPECT_EQ(enc.with([](Model& m) { return stateToJsonString(m); }), before);
}

// Numbers are read strictly: NaN, infinity, exponents, signs and overflow
// are refused as what they are, and a refusal echoes only a short prefix of
// the bad token.
TEST_F(Control, NumbersAreStrictAndEchoesShort) {
    struct Case {
        std::string text;
        const char* message;
    };
    // A 60000-digit token checks that overflow is caught and that echoes stay short.
    const std::string huge(60000, '7');
    // 0.001GB is a million bytes, under one 32 MiB unit, while 200000000TB is about 5.96e12 units,
    // beyond 32 bits. 4294967296 is one past 4294967295, and 18446744073709551616 is one past the
    // largest 64-bit value. Bytes outside printable ASCII are echoed as question marks.
    const Case cases[] = {
        {"plug 4 S1 nanTB M", "size \"nanTB\" is not a size like"},
        {"plug 4 S1 NANGB M", "is not a size like"},
        {"plug 4 S1 infTB M", "is not a size like"},
        {"plug 4 S1 1e3GB M", "is not a size like"},
        {"plug 4 S1 -1TB M", "is not a size like"},
        {"plug 4 S1 +1TB M", "is not a size like"},
        {"plug 4 S1 1.5.2TB M", "is not a size like"},
        {"plug 4 S1 .TB M", "is not a size like"},
        {"plug 4 S1 0x10TB M", "is not a size like"},
        {"plug 4 S1 0.001GB M", "is out of range"},
        {"plug 4 S1 200000000TB M", "is out of range"},
        {"plug 4 S1 " + huge + "TB M", "is out of range"},
        {"plug 4 S1 4294967296 M", "is not a number from 0 to 4294967295"},
        {"unplug 18446744073709551616", "is not a number from 0 to 4"},
        {"drop -1", "is not a number"},
        {"drop 0x", "is not a number"},
        {"drop " + huge, "count \"7777777777"},
        {huge + " 1", "unknown command \"7777777777"},
        {"plug 4 " + huge + " 2TB M", "serial \"7777777777"},
        {"plug 4 S1 1TB Model \xF8\xF8", "model \"Model ??\" is not printable ASCII"},
        {"plug 4 S\x01 1TB Model", "serial \"S?\" is not printable ASCII"},
    };
    const auto before = enc.with([](Model& m) { return stateToJsonString(m); });
    for (const Case& c : cases) {
        const auto r = runControl(enc, c.text);
        // Only the first 40 characters of a case go into failure output, and each message must
        // stay under 160 characters even for the 60000-character tokens.
        const std::string shown = c.text.substr(0, 40);
        EXPECT_FALSE(r.ok) << shown;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << shown << " -> " << r.message;
        EXPECT_LT(r.message.size(), 160u) << shown;
    }
    EXPECT_EQ(enc.with([](Model& m) { return stateToJsonString(m); }), before);
}

// A text is refused whole: past the size limit, and when a line fails only
// as it is carried out.
TEST_F(Control, TextsAreCarriedOutWholeOrNotAtAll) {
    // Builds a text of exactly size bytes: head, then "# padding" lines cut with '#' fill to leave
    // room for tail, which starts with a newline so the cut line ends.
    auto padded = [](std::string head, std::size_t size, std::string tail) {
        std::string t = std::move(head);
        while (t.size() + tail.size() < size) t += "# padding\n";
        t.resize(size - tail.size(), '#');
        return t + tail;
    };
    const std::string atLimit = padded("drop 5\n", kMaxControlText, "\n");
    const std::string overLimit = padded("drop 5\n", kMaxControlText + 1, "\n");
    // Far over the limit and ending in an unknown command. The message must name the size limit,
    // not the bad line, so the size refusal comes first.
    const std::string overWithBogus = padded("drop 5\n", 1100000, "\nbogus\n");

    const auto before = enc.with([](Model& m) { return stateToJsonString(m); });
    for (const std::string* t : {&overLimit, &overWithBogus}) {
        const auto r = runControl(enc, *t);
        EXPECT_FALSE(r.ok) << t->size();
        EXPECT_NE(r.message.find("longer than 65536 bytes"), std::string::npos) << r.message;
        // The drop 5 on the first line never took effect.
        EXPECT_EQ(enc.faults().dropAnswers, 0);
    }
    // The second line finds port 4 empty only when carried out.
    EXPECT_EQ(run("unplug 0\nunplug 4"), "port 4 is empty");
    EXPECT_EQ(run("plug 4 NEW1 1TB M\nplug 4 NEW2 1TB M"),
              "port 4 is taken or the serial is in use");
    EXPECT_EQ(enc.with([](Model& m) { return stateToJsonString(m); }), before);

    // A text of exactly kMaxControlText bytes is accepted, and its drop 5 is applied.
    EXPECT_EQ(run(atLimit), "ok");
    EXPECT_EQ(enc.faults().dropAnswers, 5);
}

}  // namespace
