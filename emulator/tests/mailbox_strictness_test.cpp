// The mailbox answers only a complete handshake followed by well-formed
// requests; everything else is stored as data. Faults on demand break the
// exchange in each of the ways a real enclosure can.
#include <gtest/gtest.h>

#include <cstring>

#include "helpers.h"
#include "wire/codec.h"

using namespace emu;
using namespace emu::test;
using namespace volkit;

namespace {

// Mailbox sector for these tests, above the lowest sector that answers, 28.
constexpr std::uint32_t kLba = 40;

class Strictness : public EnclosureTest {
protected:
    void SetUp() override {
        EnclosureTest::SetUp();
        scenario::disks(enc, {1});
        backend.attach(enc);
        drive = openDrive(0);
        ASSERT_TRUE(drive);
    }
    // Each kind goes to the same sector, in the order given.
    void handshake(std::vector<int> kinds, std::uint32_t lba = kLba) {
        for (int k : kinds) writeHandshake(*drive, lba, k);
    }
    bool chipInfoAnswers(std::uint32_t lba = kLba) {
        std::uint8_t c[kChipInfoSize];
        // The lba doubles as the mailbox sector; only a result of 1 counts as an answer.
        return getChipInfo(volkit::Conversation(*drive, lba), c) == 1;
    }
    std::vector<std::uint8_t> sectorAt(std::uint32_t lba) {
        std::vector<std::uint8_t> s(512);
        EXPECT_EQ(readSector(*drive, lba, s.data(), 512), 1);
        return s;
    }
    // A request sector for 1,1 with the plain bytes changed by edit.
    std::vector<std::uint8_t> request(void (*edit)(std::uint8_t*), bool fixCheckWord) {
        // Built in wire form, unscrambled to plain so that edit sees the fields, then scrambled
        // back into what a host sends.
        std::uint8_t s[512];
        const std::uint8_t cmd[] = {1, 1};
        EXPECT_TRUE(buildRequest(g_SeqId, s, cmd, 2));
        codec::scramble(s, s, 512);
        edit(s);
        if (fixCheckWord) {
            // The check word is a CRC over the first 127 words, bytes 0-507, stored little-endian
            // in bytes 508-511; skipping this step lets the edit itself fail the check.
            const std::uint32_t crc = codec::sectorCrc(s, 127);
            for (int i = 0; i < 4; ++i) s[508 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        }
        codec::scramble(s, s, 512);
        return {s, s + 512};
    }
};

TEST_F(Strictness, HandshakeMustBeCompleteInOrderAndHighEnough) {
    struct Case {
        const char* what;
        std::vector<int> kinds;
        std::uint32_t lba;
        bool answers;
    };
    // A second kind 2 starts the handshake over, so the 3, 0 and 1 after it complete it; sector 27
    // is below the lowest sector that answers.
    const Case cases[] = {
        {"complete", {2, 3, 0, 1}, kLba, true},
        {"three of four", {2, 3, 0}, kLba, false},
        {"out of order", {2, 0, 3, 1}, kLba, false},
        {"starts with kind 3", {3, 2, 0, 1}, kLba, false},
        {"restarted by a second kind 2", {2, 3, 2, 3, 0, 1}, kLba, true},
        {"below sector 28", {2, 3, 0, 1}, 27, false},
        {"at sector 28", {2, 3, 0, 1}, 28, true},
    };
    for (const Case& c : cases) {
        // A fresh enclosure per case, so progress from an earlier case cannot complete this one.
        Enclosure fresh;
        scenario::disks(fresh, {1});
        EmuBackend b;
        b.attach(fresh);
        drive = openDrive(0);
        handshake(c.kinds, c.lba);
        EXPECT_EQ(chipInfoAnswers(c.lba), c.answers) << c.what;
    }
}

TEST_F(Strictness, HandshakeSpreadOverTwoSectorsIsNoHandshake) {
    handshake({2, 3});
    // The second half goes to the next sector, so neither sector holds a whole handshake.
    handshake({0, 1}, kLba + 1);
    EXPECT_FALSE(chipInfoAnswers(kLba));
    EXPECT_FALSE(chipInfoAnswers(kLba + 1));
}

TEST_F(Strictness, DataWrittenBetweenHandshakesBreaksThem) {
    handshake({2, 3});
    std::uint8_t data[512] = {1, 2, 3};
    // Plain data over the half-written handshake resets it, and the 0 and 1 that follow do not
    // complete it.
    ASSERT_EQ(writeSector(*drive, kLba, data, 512), 1);
    handshake({0, 1});
    EXPECT_FALSE(chipInfoAnswers());
}

TEST_F(Strictness, MalformedRequestsAreStoredAsDataAndNotAnswered) {
    struct Case {
        const char* what;
        void (*edit)(std::uint8_t*);
        bool fixCheckWord;
    };
    const Case cases[] = {
        {"bad check word", [](std::uint8_t* s) { s[20] ^= 1; }, false},
        {"byte 8 not zero", [](std::uint8_t* s) { s[8] = 1; }, true},
        {"byte 11 not 0xFF", [](std::uint8_t* s) { s[11] = 0xFE; }, true},
        {"foreign vendor word", [](std::uint8_t* s) { s[0] ^= 0x10; }, true},
        {"unknown command", [](std::uint8_t* s) { s[10] = 9; }, true},
        {"unknown class", [](std::uint8_t* s) { s[9] = 7; }, true},
    };
    // One handshake serves every case: a malformed request must not close the mailbox.
    handshake({2, 3, 0, 1});
    for (const Case& c : cases) {
        const auto req = request(c.edit, c.fixCheckWord);
        ASSERT_EQ(writeSector(*drive, kLba, req.data(), 512), 1);
        // Had the request been answered, the read would return the answer instead of these bytes.
        EXPECT_EQ(sectorAt(kLba), req) << c.what;  // read back as written: no answer
    }
    EXPECT_TRUE(chipInfoAnswers());  // the mailbox stays open
}

TEST_F(Strictness, VendorWordSetByTheHostMustMatch) {
    handshake({2, 3, 0, 1});
    // The host-side vendor word changes, so requests fail until the chip carries the same value.
    VendorID = 0x12345678;
    EXPECT_FALSE(chipInfoAnswers());
    enc.with([](Model& m) { m.state.chip.vendor = 0x12345678; });
    EXPECT_TRUE(chipInfoAnswers());
}

TEST_F(Strictness, AnswerWaitsForTheNextReadOfTheMailboxOnly) {
    handshake({2, 3, 0, 1});
    std::uint8_t s[512];
    const std::uint8_t cmd[] = {1, 1};
    ASSERT_TRUE(buildRequest(g_SeqId, s, cmd, 2));
    ASSERT_EQ(writeSector(*drive, kLba, s, 512), 1);
    sectorAt(kLba + 1);  // another sector does not take the answer
    auto first = sectorAt(kLba);
    codec::scramble(first.data(), first.data(), 512);
    // Unscrambled, the answer has 1 in byte 9, 0 in byte 11 and the request's sequence id in bytes
    // 4-7.
    EXPECT_EQ(first[9], 1);
    EXPECT_EQ(first[11], 0);
    EXPECT_EQ(le::load32(first.data() + 4), g_SeqId);
    // Read once: the sector holds its data again (the last handshake written).
    EXPECT_EQ(le::load32(sectorAt(kLba).data()), 0x530C4442u);
    // Data written over a waiting answer replaces it.
    ASSERT_EQ(writeSector(*drive, kLba, s, 512), 1);
    std::uint8_t data[512] = {9};
    ASSERT_EQ(writeSector(*drive, kLba, data, 512), 1);
    EXPECT_EQ(sectorAt(kLba)[0], 9);
}

TEST_F(Strictness, SavedSectorIsRestoredAfterASession) {
    std::vector<std::uint8_t> original(512);
    // i * 7 is cut to a byte, so byte 40 of the sector holds 280 & 0xFF = 0x18.
    for (int i = 0; i < 512; ++i) original[i] = static_cast<std::uint8_t>(i * 7);
    // A blank disk's mailbox is sector 33.
    ASSERT_EQ(writeSector(*drive, 33, original.data(), 512), 1);
    {
        std::uint8_t c[kChipInfoSize];
        // Destroying the session at the closing brace puts back the sector written above.
        MailboxSession s(*drive, 1, c);
        ASSERT_EQ(s.state(), MailboxSession::State::Answered);
        ASSERT_EQ(s.lockSector(), 33u);
    }
    EXPECT_EQ(sectorAt(33), original);
    // The mailbox stays open after the restore: later operations need no handshake.
    EXPECT_TRUE(chipInfoAnswers(33));
}

TEST_F(Strictness, PlainDiskOnlyStoresSectors) {
    // A plain disk added at number 5 stores sectors but never answers, so the session ends in
    // NoAnswer.
    backend.addPlainDisk(5, 4096);
    auto plain = openDrive(5);
    ASSERT_TRUE(plain);
    std::uint8_t c[kChipInfoSize];
    MailboxSession s(*plain, 1, c);
    EXPECT_EQ(s.state(), MailboxSession::State::NoAnswer);
}

// Faults: each breaks one exchange, and the next exchange works again.
TEST_F(Strictness, FaultsBreakOneExchange) {
    struct Case {
        const char* what;
        void (*inject)(Enclosure&);
    };
    // Each fault is armed for one exchange, so the first chipInfoAnswers fails and the second
    // works; the last but one is tied to sata0, the drive under test.
    const Case cases[] = {
        {"dropped answer", [](Enclosure& e) { e.dropAnswers(1); }},
        {"wrong sequence id", [](Enclosure& e) { e.wrongSequence(1); }},
        {"non-zero status", [](Enclosure& e) { e.failStatus(1, 0x7F); }},
        {"read error", [](Enclosure& e) { e.readErrors(1); }},
        {"write error", [](Enclosure& e) { e.writeErrors(1); }},
        {"short transfer", [](Enclosure& e) { e.shortTransfers(1); }},
        {"read error on this drive", [](Enclosure& e) { e.readErrors(1, "sata0"); }},
        {"delayed answer", [](Enclosure& e) { e.delayAnswers(1, 50); }},
    };
    handshake({2, 3, 0, 1});
    for (const Case& c : cases) {
        c.inject(enc);
        EXPECT_FALSE(chipInfoAnswers()) << c.what;
        EXPECT_TRUE(chipInfoAnswers()) << c.what;
    }
}

TEST_F(Strictness, FaultOnAnotherDriveLeavesThisOneAlone) {
    handshake({2, 3, 0, 1});
    // A fault named for sata3 does not touch the exchanges of sata0.
    enc.readErrors(1, "sata3");
    EXPECT_TRUE(chipInfoAnswers());
}

TEST_F(Strictness, FailedStatusDoesNotCarryOutTheCommand) {
    handshake({2, 3, 0, 1});
    enc.failStatus(1);
    // The failed status makes setChipFeat return 0 and leaves chipId at 0.
    EXPECT_EQ(setChipFeat(volkit::Conversation(*drive, kLba), 11), 0);
    EXPECT_EQ(enc.with([](Model& m) { return m.state.chip.chipId; }), 0);
    enc.dropAnswers(1);  // carried out, but the answer is lost
    // This time the command runs and chipId becomes 11, even though setChipFeat still returns 0.
    EXPECT_EQ(setChipFeat(volkit::Conversation(*drive, kLba), 11), 0);
    EXPECT_EQ(enc.with([](Model& m) { return m.state.chip.chipId; }), 11);
}

TEST_F(Strictness, DelayedAnswerShowsOnceTheClockPassesIt) {
    handshake({2, 3, 0, 1});
    enc.delayAnswers(1, 50);
    std::uint8_t s[512];
    const std::uint8_t cmd[] = {1, 1};
    ASSERT_TRUE(buildRequest(g_SeqId, s, cmd, 2));
    ASSERT_EQ(writeSector(*drive, kLba, s, 512), 1);
    // Before the clock reaches the delay, the sector still reads as the last handshake written.
    EXPECT_EQ(le::load32(sectorAt(kLba).data()), 0x530C4442u);  // not yet
    sleepMs(50);  // the emulator clock, through the library's sleep
    EXPECT_EQ(backend.sleptMs(), 50u);
    auto answer = sectorAt(kLba);
    codec::scramble(answer.data(), answer.data(), 512);
    EXPECT_EQ(answer[9], 1);
    EXPECT_EQ(answer[11], 0);
}

TEST_F(Strictness, GoneControllerIsBackAfterTheNextHandshake) {
    handshake({2, 3, 0, 1});
    // Once the controller is gone, requests go unanswered and a three-kind handshake is not
    // enough; only a whole one brings it back.
    enc.controllerGone();
    EXPECT_FALSE(chipInfoAnswers());
    EXPECT_FALSE(chipInfoAnswers());
    handshake({2, 3, 0});
    EXPECT_FALSE(chipInfoAnswers());
    handshake({2, 3, 0, 1});
    EXPECT_TRUE(chipInfoAnswers());
}

TEST_F(Strictness, WrongSequenceCountsDown) {
    handshake({2, 3, 0, 1});
    // Two armed faults fail two exchanges in turn; the third works, and the counter is back at 0.
    enc.wrongSequence(2);
    EXPECT_FALSE(chipInfoAnswers());
    EXPECT_FALSE(chipInfoAnswers());
    EXPECT_TRUE(chipInfoAnswers());
    EXPECT_EQ(enc.faults().wrongSequence, 0);
}

}  // namespace
