// volkit-emu's command line: what each form gives, and what is refused.
#include "daemon_args.h"

#include <gtest/gtest.h>

using namespace emu;

namespace {

// Each case feeds one argument list to parseDaemonArgs and compares all five fields, so a refusal
// must also leave the fields parsed before it as they were: "unknown switch" keeps state "S" but
// has no mount, because parsing stops at "--frobnicate".
TEST(DaemonArgs, FormsAndRefusals) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Expected result in field order state, mount, loop, sample, error; an empty error means
        // the arguments were accepted.
        DaemonArgs want;
    };
    // The required check comes after parsing, so "no state" still records loop as true while
    // reporting the missing --state.
    const Case cases[] = {
        {"everything",
         {"--state", "S", "--mount", "M", "--loop", "--sample"},
         {"S", "M", true, true, ""}},
        {"any order", {"--sample", "--mount", "M", "--state", "S"}, {"S", "M", false, true, ""}},
        {"the last one counts",
         {"--state", "A", "--mount", "M", "--state", "B"},
         {"B", "M", false, false, ""}},
        {"a value that looks like a switch",
         {"--state", "--loop", "--mount", "M"},
         {"--loop", "M", false, false, ""}},
        {"nothing", {}, {"", "", false, false, "--state and --mount are required"}},
        {"no state",
         {"--mount", "M", "--loop"},
         {"", "M", true, false, "--state and --mount are required"}},
        {"an empty state",
         {"--state", "", "--mount", "M"},
         {"", "M", false, false, "--state and --mount are required"}},
        {"unknown switch",
         {"--state", "S", "--frobnicate", "--mount", "M"},
         {"S", "", false, false, "unknown or incomplete argument \"--frobnicate\""}},
        {"value missing",
         {"--mount", "M", "--state"},
         {"", "M", false, false, "unknown or incomplete argument \"--state\""}},
        {"a bare word", {"S"}, {"", "", false, false, "unknown or incomplete argument \"S\""}},
    };
    for (const Case& c : cases) {
        // Names the case in any failure, since all cases share one test.
        SCOPED_TRACE(c.what);
        const DaemonArgs got = parseDaemonArgs(c.args);
        EXPECT_EQ(got.state, c.want.state);
        EXPECT_EQ(got.mount, c.want.mount);
        EXPECT_EQ(got.loop, c.want.loop);
        EXPECT_EQ(got.sample, c.want.sample);
        EXPECT_EQ(got.error, c.want.error);
    }
}

}  // namespace
