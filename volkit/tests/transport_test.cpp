// The exchange of one command: sequence ids, response checks, placement of
// parameters and the sector primitives' refusals.
#include "transport/transport.h"

#include <gtest/gtest.h>

#include "mem_drive.h"
#include "transport/commands.h"
#include "wire/codec.h"
#include "wire/le.h"

using namespace volkit;
using namespace volkit::test;

namespace {

// The LBA at which the fixture's controller answers; every conversation below is held there, above
// the LBA 10 floor that writeSector keeps.
constexpr std::uint32_t kLock = 40;

// A disk with a controller that answers every request at the lock sector,
// or answers as `tamper` decides.
struct Fixture : ::testing::Test {
    MemDisk disk;
    // Unscrambled requests written to the lock sector, in arrival order; tests read the sequence
    // id from bytes 4 to 7, the class from byte 9 and the code from byte 10.
    std::vector<Sector> requests;  // plain requests seen
    // Optional edit of the reply, given the plain request and the plain reply; left empty, the
    // reply goes out as built.
    std::function<void(Sector& plainRequest, Sector& answer)> tamper;
    // When false, the request is still recorded but the sector keeps the scrambled request, so no
    // reply is ever read back.
    bool answer = true;

    // Resets the global sequence id and vendor ID so each test numbers its requests from 1, and
    // routes the library's pauses into sleeps instead of real time.
    void SetUp() override {
        g_SeqId = 1;
        VendorID = kDefaultVendorID;
        sleeps.clear();
        setSleepHook([this](std::uint32_t ms) { sleeps.push_back(ms); });
        // Stands in for the controller: a write to the lock sector is replaced in place by the
        // scrambled reply, so the read that follows sees the answer, and writes elsewhere pass
        // untouched. The reply echoes the request's sequence id, class and code, with status 0 and
        // 500 payload bytes of 0xA5.
        disk.onWrite = [this](std::uint64_t lba, Sector& s) {
            if (lba != kLock) return;
            Sector plain = unscramble(s);
            requests.push_back(plain);
            if (!answer) return;
            Sector reply = makeResponse(le::load32(plain.data() + 4), plain[9], plain[10], 0,
                                        std::vector<std::uint8_t>(500, 0xA5));
            // The reply is unscrambled for tamper and passed through unscramble again to scramble
            // it back, which relies on the transform being its own inverse.
            if (tamper) {
                Sector p = unscramble(reply);
                tamper(plain, p);
                reply = unscramble(p);
            }
            s = reply;
        };
    }
    // Drops the hook so later tests sleep for real, and sets the global counter back to 1.
    void TearDown() override {
        setSleepHook({});
        g_SeqId = 1;
    }
    // Each pause the library asked for, in milliseconds, in order.
    std::vector<std::uint32_t> sleeps;
};

using Transport = Fixture;

// Traces the counter: three exchanges use 1, 2 and 3; once it is set to 0x7FFFFFFF that id is used
// as is, and the next one wraps to 1 rather than 0x80000000, leaving the counter at 2.
TEST_F(Transport, SequenceIdsRunUpAndWrapAfter7FFFFFFF) {
    MemDrive d(disk);
    std::uint8_t info[kChipInfoSize];
    // Each Conversation temporary lives until getChipInfo returns, so it spans the whole exchange.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(getChipInfo(volkit::Conversation(d, kLock), info), 1);
    g_SeqId = 0x7FFFFFFF;
    ASSERT_EQ(getChipInfo(volkit::Conversation(d, kLock), info), 1);
    ASSERT_EQ(getChipInfo(volkit::Conversation(d, kLock), info), 1);
    std::vector<std::uint32_t> seqs;
    for (const Sector& r : requests) seqs.push_back(le::load32(r.data() + 4));
    EXPECT_EQ(seqs, (std::vector<std::uint32_t>{1, 2, 3, 0x7FFFFFFF, 1}));
    EXPECT_EQ(g_SeqId, 2u);
}

// Each case changes one field of the reply; any single mismatch must fail the command, leave the
// output alone and cost exactly one 1 ms pause.
TEST_F(Transport, ResponsesThatDoNotMatchFailTheCommand) {
    struct Case {
        const char* name;
        std::function<void(Sector&, Sector&)> tamper;
    } cases[] = {
        {"other sequence id",
         [](Sector&, Sector& a) { le::store32(a.data() + 4, le::load32(a.data() + 4) + 1); }},
        {"other class", [](Sector&, Sector& a) { a[9] ^= 1; }},
        {"other code", [](Sector&, Sector& a) { a[10] ^= 1; }},
        {"non-zero status", [](Sector&, Sector& a) { a[11] = 3; }},
    };
    for (const Case& c : cases) {
        tamper = c.tamper;
        // Cleared per case so the expectation counts only this case's pauses.
        sleeps.clear();
        MemDrive d(disk);
        std::uint8_t info[kChipInfoSize];
        // Filled with 0x77 so that any write to the output on failure shows.
        std::memset(info, 0x77, sizeof info);
        EXPECT_EQ(getChipInfo(volkit::Conversation(d, kLock), info), 0) << c.name;
        EXPECT_EQ(info[0], 0x77) << c.name << ": output written on failure";
        EXPECT_EQ(sleeps, std::vector<std::uint32_t>{1}) << c.name << ": one 1 ms pause";
    }
}

// Byte 508 starts the check word, and byte 0 is flipped as well; the command still succeeds with
// the 0xA5 payload, so neither is compared.
TEST_F(Transport, ResponseCheckWordIsNotExamined) {
    tamper = [](Sector&, Sector& a) {
        a[508] ^= 0xFF;
        a[0] ^= 0xFF;
    };
    MemDrive d(disk);
    std::uint8_t info[kChipInfoSize];
    EXPECT_EQ(getChipInfo(volkit::Conversation(d, kLock), info), 1);
    EXPECT_EQ(info[0], 0xA5);
}

// Each case turns on one fault flag of MemDisk through a pointer to member; any one of them must
// make the exchange return 0.
TEST_F(Transport, DeviceFaultsFailTheExchange) {
    struct Case {
        const char* name;
        bool MemDisk::*flag;
    } cases[] = {{"read error", &MemDisk::failReads},
                 {"short read", &MemDisk::shortReads},
                 {"write error", &MemDisk::failWrites},
                 {"short write", &MemDisk::shortWrites}};
    for (const Case& c : cases) {
        // A fresh disk per case keeps one fault flag from leaking into the next, and copying
        // onWrite keeps the controller answering.
        MemDisk fresh;
        fresh.onWrite = disk.onWrite;
        fresh.*(c.flag) = true;
        MemDrive d(fresh);
        std::uint8_t info[kChipInfoSize];
        EXPECT_EQ(getChipInfo(volkit::Conversation(d, kLock), info), 0) << c.name;
    }
}

// The configuration command is complete once its request is written, and no reply is read. Its
// last argument lands in request byte 12 and the table from byte 16; here the table holds 0xF4 in
// its first byte only.
TEST_F(Transport, ConfigurationCommandSucceedsOnTheWriteAlone) {
    MemDrive d(disk);
    std::uint8_t table[kBlockSize] = {0xF4};
    const int readsBefore = disk.reads;
    EXPECT_EQ(setRaidConfig(volkit::Conversation(d, kLock), table, 0), 1);
    EXPECT_EQ(disk.reads, readsBefore) << "no sector is read for the configuration command";
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0][12], 0);
    EXPECT_EQ(requests[0][16], 0xF4);

    EXPECT_EQ(setRaidConfig(volkit::Conversation(d, kLock), table, 1), 1);
    EXPECT_EQ(requests.back()[12], 1);
}

TEST_F(Transport, ConfigurationCommandWhoseWriteFailsIsAFailure) {
    disk.failWrites = true;
    MemDrive d(disk);
    std::uint8_t table[kBlockSize] = {};
    EXPECT_EQ(setRaidConfig(volkit::Conversation(d, kLock), table, 0), 0);
}

// Each call lacks either the command, the output or the command length; all of them return 0
// before touching the disk and without using up a sequence id.
TEST_F(Transport, AbsentCommandOrOutputReturnsZeroWithoutTransfer) {
    MemDrive d(disk);
    std::uint8_t cmd[2] = {1, 1}, out[512];
    EXPECT_EQ(invokeCommand(d, kLock, 1, nullptr, 2, out, 512), 0);
    EXPECT_EQ(invokeCommand(d, kLock, 1, cmd, 2, nullptr, 512), 0);
    EXPECT_EQ(invokeCommand(d, kLock, 1, cmd, 0, out, 512), 0);
    EXPECT_EQ(disk.reads + disk.writes, 0);
    EXPECT_EQ(g_SeqId, 1u);
}

// A class 2, code 2 command with 500 parameter bytes; -1 sets this refusal apart from the 0 of
// absent input, and nothing is written.
TEST_F(Transport, OversizedParameterBlockIsNeverSent) {
    MemDrive d(disk);
    std::vector<std::uint8_t> cmd(2 + 500, 0x11);
    cmd[0] = 2;
    cmd[1] = 2;
    std::uint8_t out[512];
    EXPECT_EQ(invokeCommand(d, kLock, g_SeqId, cmd.data(), cmd.size(), out, 512), -1);
    EXPECT_EQ(disk.writes, 0);
}

// Where the reply payload starts for each class and code pair: 16 for the first six, 12 for the
// rest. The tamper zeroes everything from byte 12 and marks only the expected offset, so out[0] is
// 0x5A only if invokeCommand copies from there.
TEST_F(Transport, PayloadOffsetsByCommand) {
    struct Case {
        std::uint8_t cls, code;
        std::size_t offset;
    } cases[] = {{2, 1, 16}, {3, 1, 16}, {4, 1, 16}, {2, 3, 16}, {2, 6, 16}, {4, 4, 16},
                 {1, 1, 12}, {1, 4, 12}, {1, 5, 12}, {2, 2, 12}, {3, 2, 12}, {3, 6, 12}};
    for (const Case& c : cases) {
        tamper = [&](Sector&, Sector& a) {
            std::fill(a.begin() + 12, a.end(), 0);
            a[c.offset] = 0x5A;
        };
        MemDrive d(disk);
        // Class, code and one parameter byte.
        const std::uint8_t cmd[3] = {c.cls, c.code, 0};
        std::uint8_t out[512];
        ASSERT_EQ(invokeCommand(d, kLock, g_SeqId, cmd, 3, out, 512), 0);
        EXPECT_EQ(out[0], 0x5A) << int(c.cls) << "," << int(c.code);
    }
}

// Every reply byte from offset 12 on equals the low byte of its offset, so a returned value names
// where it came from: key[0] of 16 means offset 16, sata[0] of 12 means offset 12. The register
// address 0xFCD7 goes out little-endian in bytes 14 and 15.
TEST_F(Transport, WrappersCopyTheirPayloadAndUpdateInOutBlocks) {
    tamper = [](Sector& req, Sector& a) {
        for (std::size_t i = 12; i < 512; ++i) a[i] = static_cast<std::uint8_t>(i);
        if (req[9] == 1 && req[10] == 4) a[13] = 0x01;  // chip register value
    };
    MemDrive d(disk);
    std::uint8_t reg = 0;
    ASSERT_EQ(accessChipRegister(volkit::Conversation(d, kLock), 0, reg, 0xFCD7), 1);
    EXPECT_EQ(reg, 0x01);
    EXPECT_EQ(requests.back()[14], 0xD7);
    EXPECT_EQ(requests.back()[15], 0xFC);

    std::uint8_t key[kKeyRecordSize] = {};
    // Request byte 12 takes the first argument and byte 15 the second; byte 14 holds the fixed
    // value pinned here.
    ASSERT_EQ(accessKeyArea(volkit::Conversation(d, kLock), 1, 64, key), 1);
    EXPECT_EQ(requests.back()[12], 1);
    EXPECT_EQ(requests.back()[14], 0x7D);
    EXPECT_EQ(requests.back()[15], 64);
    EXPECT_EQ(key[0], 16) << "key record comes back from payload offset 16";

    std::uint8_t sata[kSataPortRecordSize];
    // The port number is placed in both byte 12 and byte 16 of the request.
    ASSERT_EQ(getSataPortInfo(volkit::Conversation(d, kLock), 3, sata), 1);
    EXPECT_EQ(requests.back()[12], 3);
    EXPECT_EQ(requests.back()[16], 3);
    EXPECT_EQ(sata[0], 12);
}

// writeSector refuses any LBA below 10, returning 0 with no disk write; LBA 10 itself is the first
// one written.
TEST(SectorPrimitives, WriteBelowLba10TouchesNothing) {
    MemDisk disk;
    MemDrive d(disk);
    std::uint8_t s[512] = {1};
    EXPECT_EQ(writeSector(d, 9, s, 512), 0);
    EXPECT_EQ(disk.writes, 0);
    EXPECT_EQ(writeSector(d, 10, s, 512), 1);
    EXPECT_EQ(disk.writtenLbas, std::vector<std::uint64_t>{10});
}

// On a 20-sector disk LBA 33 lies past the end, so both reading and writing fail.
TEST(SectorPrimitives, TransfersPastTheEndFail) {
    MemDisk disk;
    disk.sectors = 20;  // smaller than any lock sector
    MemDrive d(disk);
    std::uint8_t s[512] = {};
    EXPECT_EQ(readSector(d, 33, s, 512), 0);
    EXPECT_EQ(writeSector(d, 33, s, 512), 0);
}

// LBA 2^23 + 5 times 512 bytes is 4 GiB plus 2560 bytes, past 32 bits; the write must land on
// exactly that LBA and not on a wrapped offset.
TEST(SectorPrimitives, LockSectorsAbove4GiBDoNotWrap) {
    MemDisk disk;
    disk.sectors = 1ull << 24;
    MemDrive d(disk);
    std::uint8_t s[512] = {7};
    ASSERT_EQ(writeSector(d, (1u << 23) + 5, s, 512), 1);
    EXPECT_EQ(disk.writtenLbas, std::vector<std::uint64_t>{(1u << 23) + 5});
}

// For each kind from 0 to 3: byte 256 is zero, byte 503 is 0xF7, the 64 words at every eighth byte
// from 0 to 504 sum to 0 modulo 2^32, and the word at 508 matches codec::sectorCrc.
TEST(Handshake, SectorProperties) {
    for (int kind = 0; kind < 4; ++kind) {
        std::uint8_t s[512];
        buildHandshake(s, kind);
        EXPECT_EQ(s[256], 0x00);
        EXPECT_EQ(s[503], 0xF7);
        std::uint32_t sum = 0;
        for (int off = 0; off <= 504; off += 8) sum += le::load32(s + off);
        EXPECT_EQ(sum, 0u);
        EXPECT_EQ(le::load32(s + 508), codec::sectorCrc(s, 127));
    }
}

// The handshake goes to LBA 50 unscrambled, so its first word reads back as the magic directly;
// for kind 2 the second word is the constant pinned here.
TEST(Handshake, WrittenInTheClearToTheLockSector) {
    MemDisk disk;
    MemDrive d(disk);
    writeHandshake(d, 50, 2);
    const Sector s = disk.sector(50);
    EXPECT_EQ(le::load32(s.data()), wire::handshake::kMagic);
    EXPECT_EQ(le::load32(s.data() + 4), 0x7D90E4A5u);
}

// Scrambling changes the sector, and scrambling it again in place restores it; a length over 512
// returns false.
TEST(Scramble, TwiceGivesBackTheSector) {
    std::uint8_t s[512], t[512];
    for (int i = 0; i < 512; ++i) s[i] = static_cast<std::uint8_t>(i * 7 + 3);
    codec::scramble(s, t, 512);
    EXPECT_NE(std::memcmp(s, t, 512), 0);
    codec::scramble(t, t, 512);
    EXPECT_EQ(std::memcmp(s, t, 512), 0);
    EXPECT_FALSE(codec::scramble(s, t, 516)) << "more than a sector is refused";
}

}  // namespace
