// Opening the mailbox: the saved sector goes back on every path but the one
// where the caller keeps it.
#include "transport/mailbox.h"

#include <gtest/gtest.h>

#include "mem_drive.h"
#include "partition_tables.h"
#include "wire/le.h"

using namespace volkit;
using namespace volkit::test;

namespace {

// A controller that recognises nothing but answers requests at lock 33
// (blank disk) once four handshake sectors arrived.
struct Controller {
    MemDisk disk;
    std::vector<std::uint32_t> kinds;
    bool answers = true;
    Controller() {
        disk.data[33] = Sector(512, 0x5C);  // what the user had there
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

struct MailboxTest : ::testing::Test {
    void SetUp() override {
        setSleepHook([](std::uint32_t) {});
    }
    void TearDown() override { setSleepHook({}); }
};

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
    EXPECT_EQ(c.kinds,
              (std::vector<std::uint32_t>{0x7D90E4A5, 0x2B6F1C38, 0x5E2B7A19, 0x13C48F62}));
    EXPECT_EQ(c.disk.sector(33), Sector(512, 0x5C));
}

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

TEST_F(MailboxTest, LowLockSectorIsNotUsed) {
    Controller c;
    // A GPT whose first usable LBA is 20 puts the lock sector at 19.
    Sector mbr(512, 0);
    mbr[450] = 0xEE;
    mbr[454] = 0x01;
    c.disk.data[0] = mbr;
    Sector hdr(512, 0);
    std::memcpy(hdr.data(), "EFI PART", 8);
    hdr[40] = 20;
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

}  // namespace
