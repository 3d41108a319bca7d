// A discovery pass with a fault at each of its transfers in turn: it never
// crashes or hangs, closes every drive, and puts back every sector it saved.
#include <cstring>
#include <functional>
#include <string>

#include "emu_fixture.h"
#include "fault_at_write.h"

using namespace volkit;
using namespace volkit::test;

namespace {

struct Fault {
    const char* name;
    std::function<void(emu::Enclosure&)> arm;
};

const Fault kFaults[] = {
    {"dropped answer", [](emu::Enclosure& e) { e.dropAnswers(1); }},
    {"wrong sequence id", [](emu::Enclosure& e) { e.wrongSequence(1); }},
    {"non-zero status", [](emu::Enclosure& e) { e.failStatus(1); }},
    {"read error", [](emu::Enclosure& e) { e.readErrors(1); }},
    {"write error", [](emu::Enclosure& e) { e.writeErrors(1); }},
    {"short transfer", [](emu::Enclosure& e) { e.shortTransfers(1); }},
};

using DiscoveryFaults = EmuTest;

TEST_F(DiscoveryFaults, EveryTransferOfAPass) {
    // How many writes a clean pass makes over the sample enclosure.
    long cleanWrites = 0;
    {
        emu::Enclosure e;
        emu::scenario::sample(e);
        emu::EmuBackend inner;
        inner.attach(e, 0);
        FaultAtWrite counter(inner, -1, [] {});
        ASSERT_EQ(_InitAllController_(table), 1);
        cleanWrites = counter.writes;
    }
    ASSERT_GT(cleanWrites, 40);

    for (const Fault& f : kFaults) {
        for (long k = 0; k < cleanWrites; ++k) {
            resetLibrary();
            emu::Enclosure e;
            emu::scenario::sample(e);
            emu::EmuBackend inner;
            inner.attach(e, 0);
            // What the user keeps where the mailboxes will be.
            std::vector<std::string> drives;
            for (const emu::DriveDesc& d : e.drives()) drives.push_back(d.name);
            emu::wire::Sector mine{};
            for (std::size_t i = 0; i < mine.size(); ++i)
                mine[i] = static_cast<std::uint8_t>(i ^ 0x5A);
            for (const std::string& d : drives) ASSERT_EQ(e.write(d, 33, mine), emu::Io::Ok);
            {
                FaultAtWrite faulty(inner, k, [&] { f.arm(e); });
                const std::uint8_t n = _InitAllController_(table);
                // A refused chip id makes the controller answer as a new one
                // through its next drive; the pass still ends sanely.
                EXPECT_LE(n, drives.size()) << f.name << " at write " << k;
                EXPECT_EQ(faulty.opens, faulty.closes) << f.name << " at write " << k;
            }
            e.clearFaults();
            for (const std::string& d : drives) {
                // The first read collects an answer a failed exchange left
                // waiting in the mailbox; the second reads what is stored.
                emu::wire::Sector back{};
                ASSERT_EQ(e.read(d, 33, back), emu::Io::Ok);
                ASSERT_EQ(e.read(d, 33, back), emu::Io::Ok);
                EXPECT_EQ(back, mine)
                    << f.name << " at write " << k << ": " << d << " not restored";
            }
            if (HasFailure()) return;  // one broken case says enough
        }
    }
}

}  // namespace
