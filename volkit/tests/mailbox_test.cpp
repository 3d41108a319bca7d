// Opening the mailbox: the saved sector goes back on every path but the one
// where the caller keeps it.
#include "transport/mailbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "drive_files.h"
#include "mem_drive.h"
#include "partition_tables.h"
#include "platform/kept_sectors.h"
#include "wire/le.h"
#include "wire/mailbox_sector.h"

using namespace volkit;
using namespace volkit::test;

namespace {

// A controller that recognises nothing but answers requests at lock 33
// (blank disk) once four handshake sectors arrived.
struct Controller {
    // Sector 33 is the mailbox; it is filled with 0x5C as the user's data, which every test checks
    // for after the session ends.
    MemDisk disk;
    std::vector<std::uint32_t> kinds;
    bool answers = true;
    Controller() {
        disk.data[33] = Sector(512, 0x5C);  // what the user had there
        // The write hook sees each sector as it lands. A handshake sector is left as written, with
        // the word at offset 4 recorded in kinds. Any other sector is unscrambled. It is then
        // replaced by an answer only when answers is on, byte 11 is 0xFF and at least four
        // handshakes have arrived. The answer echoes the word at offset 4 and bytes 9 and 10, with
        // a chip payload of {1, 2, 3}.
        disk.onWrite = [this](std::uint64_t lba, Sector& s) {
            if (lba != 33) return;
            if (le::load32(s.data()) == wire::handshake::kMagic) {
                kinds.push_back(le::load32(s.data() + 4));
                return;
            }
            Sector plain = unscramble(s);
            if (answers && plain[11] == 0xFF && kinds.size() >= 4)
                s = makeResponse(le::load32(plain.data() + 4), plain[9], plain[10], 0, {1, 2, 3});
        };
    }
};

// Sleeps are swallowed so that retry delays cost no time; TearDown clears the hook again so that
// later tests start without it.
struct MailboxTest : ::testing::Test {
    void SetUp() override {
        setSleepHook([](std::uint32_t) {});
    }
    void TearDown() override { setSleepHook({}); }
};

// After the session is destroyed, sector 33 holds 0x5C again. The answer's first payload byte
// reaches the chip buffer, so chip[0] is 1.
TEST_F(MailboxTest, AnsweredThenRestored) {
    Controller c;
    {
        MemDrive d(c.disk);
        std::uint8_t chip[kChipInfoSize];
        MailboxSession s(d, 5, chip);
        EXPECT_EQ(s.state(), MailboxSession::State::Answered);
        EXPECT_EQ(s.lockSector(), 33u);
        EXPECT_EQ(chip[0], 1);
    }
    // The four handshake kinds, in the order the session sent them.
    EXPECT_EQ(c.kinds,
              (std::vector<std::uint32_t>{0x7D90E4A5, 0x2B6F1C38, 0x5E2B7A19, 0x13C48F62}));
    EXPECT_EQ(c.disk.sector(33), Sector(512, 0x5C));
}

// With answers off the session ends as NoAnswer, yet the destructor still writes the saved sector
// back.
TEST_F(MailboxTest, NoAnswerRestoresToo) {
    Controller c;
    c.answers = false;
    {
        MemDrive d(c.disk);
        std::uint8_t chip[kChipInfoSize];
        MailboxSession s(d, 1, chip);
        EXPECT_EQ(s.state(), MailboxSession::State::NoAnswer);
    }
    EXPECT_EQ(c.disk.sector(33), Sector(512, 0x5C));
}

// After keepSector the destructor writes nothing, so sector 33 keeps the session's last write
// instead of 0x5C.
TEST_F(MailboxTest, KeptSectorIsNotWrittenBack) {
    Controller c;
    {
        MemDrive d(c.disk);
        std::uint8_t chip[kChipInfoSize];
        MailboxSession s(d, 1, chip);
        s.keepSector();
    }
    EXPECT_NE(c.disk.sector(33), Sector(512, 0x5C));
}

// The first restore writes the saved copy and returns 1. The second returns 0 without a write, and
// the destructor adds none either. That is why the 0x11 written in between survives the end of the
// session.
TEST_F(MailboxTest, ExplicitRestoreHappensOnce) {
    Controller c;
    MemDrive d(c.disk);
    std::uint8_t chip[kChipInfoSize];
    {
        MailboxSession s(d, 1, chip);
        EXPECT_EQ(s.restore(), 1);
        const int writes = c.disk.writes;
        c.disk.data[33] = Sector(512, 0x11);  // a later write by someone else
        EXPECT_EQ(s.restore(), 0);
        EXPECT_EQ(c.disk.writes, writes);
    }
    EXPECT_EQ(c.disk.sector(33), Sector(512, 0x11));
}

// Every read fails, so the sector is never saved. The session gives up as Unusable after its
// attempts, and with nothing saved it never writes.
TEST_F(MailboxTest, UnsavableSectorIsNeverWritten) {
    Controller c;
    c.disk.failReads = true;
    int sleeps = 0;
    setSleepHook([&](std::uint32_t) { ++sleeps; });
    {
        MemDrive d(c.disk);
        std::uint8_t chip[kChipInfoSize];
        MailboxSession s(d, 5, chip);
        EXPECT_EQ(s.state(), MailboxSession::State::Unusable);
    }
    EXPECT_EQ(c.disk.writes, 0);
    EXPECT_EQ(sleeps, 5) << "five save attempts, 1 ms apart";
}

// A 20-sector device has no sector 33, so the session is Unusable before any write.
TEST_F(MailboxTest, DeviceSmallerThanTheLockSector) {
    Controller c;
    c.disk.sectors = 20;
    {
        MemDrive d(c.disk);
        std::uint8_t chip[kChipInfoSize];
        MailboxSession s(d, 1, chip);
        EXPECT_EQ(s.state(), MailboxSession::State::Unusable);
    }
    EXPECT_EQ(c.disk.writes, 0);
}

// The lock sector sits one below the first usable LBA, here 20 - 1 = 19. That is too low to be
// used, so the session is Unusable and writes nothing.
TEST_F(MailboxTest, LowLockSectorIsNotUsed) {
    Controller c;
    // A GPT whose first usable LBA is 20 puts the lock sector at 19.
    Sector mbr(512, 0);
    // Byte 450 is the type byte of the first MBR partition entry, which starts at 446. 0xEE marks
    // a protective MBR, and byte 454 starts that entry at LBA 1.
    mbr[450] = 0xEE;
    mbr[454] = 0x01;
    c.disk.data[0] = mbr;
    Sector hdr(512, 0);
    std::memcpy(hdr.data(), "EFI PART", 8);
    // The low byte of the header's first-usable-LBA field, at offset 40.
    hdr[40] = 20;
    // The header size goes at offset 12. sealGptHeader then fills in the CRC so that the header is
    // accepted as valid.
    le::store32(hdr.data() + 12, 92);  // a header whose CRC holds
    sealGptHeader(hdr);
    c.disk.data[1] = hdr;
    {
        MemDrive d(c.disk);
        std::uint8_t chip[kChipInfoSize];
        MailboxSession s(d, 1, chip);
        EXPECT_EQ(s.lockSector(), 19u);
        EXPECT_EQ(s.state(), MailboxSession::State::Unusable);
    }
    EXPECT_EQ(c.disk.writes, 0);
}

// What a session crashed in the middle of leaves in the sector: never taken
// for the disk's data. With a copy kept before that session, the copy goes
// back; without one, the leftover is neither kept nor written back.
struct Leftover {
    // The name labels the instantiated test and its failure messages; make builds the sector a
    // crashed session would have left.
    const char* name;
    std::function<Sector()> make;
};

class MailboxLeftover : public MailboxTest, public ::testing::WithParamInterface<Leftover> {};

Sector handshakeSector(int kind) {
    Sector s(512);
    buildHandshake(s.data(), kind);
    return s;
}

Sector requestSector() {
    const std::uint8_t cmd[] = {1, 1};
    Sector s(512);
    // A request with id 77 and the two command bytes {1, 1}.
    buildRequest(77, s.data(), cmd, sizeof cmd);
    return s;
}

// The first session on a plain disk saves the user's 0x5C sector and puts it back. A leftover is
// then planted at 33. The second session must recognise the leftover as its own footprint and
// write back the kept copy. The sync count stays unchanged because the leftover never replaces
// that copy.
TEST_P(MailboxLeftover, KeptCopyGoesBack) {
    Controller c;
    c.answers = false;  // a plain disk: no controller behind it
    {
        MemDrive d(c.disk);
        std::uint8_t chip[kChipInfoSize];
        MailboxSession first(d, 1, chip);  // keeps the user's 0x5C sector
    }
    ASSERT_EQ(c.disk.sector(33), Sector(512, 0x5C));
    c.disk.data[33] = GetParam().make();  // the crash of a later session
    const std::uint64_t syncs = keptSectorSyncs();
    {
        MemDrive d(c.disk);
        std::uint8_t chip[kChipInfoSize];
        MailboxSession again(d, 1, chip);
        EXPECT_EQ(again.state(), MailboxSession::State::NoAnswer);
    }
    EXPECT_EQ(c.disk.sector(33), Sector(512, 0x5C)) << GetParam().name;
    EXPECT_EQ(keptSectorSyncs(), syncs) << "the leftover must not replace the kept copy";
}

// No copy is kept beforehand, so the leftover is the only thing at 33. The session still runs,
// since it treats the sector as already its own. Afterwards nothing is kept under the drive's
// identity, and sector 33 holds the session's own request.
TEST_P(MailboxLeftover, WithoutAKeptCopyNothingIsTakenForData) {
    Controller c;
    c.answers = false;
    c.disk.data[33] = GetParam().make();
    std::string identity;
    {
        MemDrive d(c.disk);
        // The identity is read while the drive is open so that the kept-sector store can be
        // queried after the session is gone.
        identity = d.identity();
        std::uint8_t chip[kChipInfoSize];
        MailboxSession s(d, 1, chip);
        EXPECT_NE(s.state(), MailboxSession::State::Unusable) << "the sector is ours already";
    }
    EXPECT_FALSE(findKeptSector(identity, 33)) << GetParam().name;
    // The last write is the session's own request, not the leftover put back.
    ASSERT_FALSE(c.disk.writtenLbas.empty());
    EXPECT_EQ(wire::footprintOf(c.disk.sector(33).data(), VendorID), wire::Footprint::Request);
}

INSTANTIATE_TEST_SUITE_P(Footprints, MailboxLeftover,
                         ::testing::Values(Leftover{"handshake", [] { return handshakeSector(1); }},
                                           Leftover{"first handshake",
                                                    [] { return handshakeSector(2); }},
                                           Leftover{"request", requestSector},
                                           Leftover{"answer",
                                                    [] {
                                                        return makeResponse(9, 3, 1, 0, {1, 2});
                                                    }}),
                         [](const auto& info) {
                             // Parameter names become test names, which may not contain spaces, so
                             // each space turns into an underscore.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

// With the state directory path taken by a plain file, no copy of the sector can be kept. The
// session refuses as Unusable and never writes.
TEST_F(MailboxTest, NothingIsWrittenWhenTheSectorCannotBeKept) {
    Controller c;
    const std::string file = ::testing::TempDir() + "volkit-state-is-a-file";
    { std::ofstream(file) << "not a folder"; }
    {
        test::EnvVar use("VOLKIT_STATE_DIR", file);
        MemDrive d(c.disk);
        std::uint8_t chip[kChipInfoSize];
        MailboxSession s(d, 1, chip);
        EXPECT_EQ(s.state(), MailboxSession::State::Unusable);
    }
    std::remove(file.c_str());
    EXPECT_EQ(c.disk.writes, 0);
}

// Once the sector is kept, later sessions over unchanged data leave the sync count alone. New user
// data at 33 forces a sync, and that new data is what gets restored.
TEST_F(MailboxTest, ASteadySessionSyncsNothing) {
    Controller c;
    auto session = [&] {
        MemDrive d(c.disk);
        std::uint8_t chip[kChipInfoSize];
        MailboxSession s(d, 1, chip);
    };
    session();
    const std::uint64_t syncs = keptSectorSyncs();
    session();
    session();
    EXPECT_EQ(keptSectorSyncs(), syncs);
    c.disk.data[33] = Sector(512, 0x6D);  // the user wrote new data there
    session();
    EXPECT_GT(keptSectorSyncs(), syncs);
    EXPECT_EQ(c.disk.sector(33), Sector(512, 0x6D));
}

// A fixed seed keeps the 2000 random sectors the same on every run. Together with the uniform
// fills and a handshake that has one bit flipped at byte 100, none of them may be classified as a
// footprint.
TEST(Footprint, OrdinaryDataIsNeverTakenForOurs) {
    std::mt19937 rng(12345);
    std::vector<Sector> data = {Sector(512, 0), Sector(512, 0xFF), Sector(512, 0x5C)};
    for (int i = 0; i < 2000; ++i) {
        Sector s(512);
        for (auto& b : s) b = static_cast<std::uint8_t>(rng());
        data.push_back(s);
    }
    // A handshake with one byte changed is data too.
    Sector near = handshakeSector(0);
    near[100] ^= 1;
    data.push_back(near);
    for (const Sector& s : data)
        EXPECT_EQ(wire::footprintOf(s.data(), VendorID), wire::Footprint::None);
}

}  // namespace
