// Firmware update against the emulated controller: header checks, bank
// order, chunking, retries by the emulator's clock, and progress.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "emu_fixture.h"
#include "firmware_fixture.h"
#include "platform/kept_sectors.h"
#include "wire/le.h"
#include "wire/mailbox_sector.h"

using namespace volkit;
using namespace volkit::test;

namespace {

using FirmwareUpdate = FirmwareTest;

// One header fault. spoil damages a valid image, result is the code expected back, and opensDrive
// says whether any drive transfer happens before the refusal.
struct HeaderRow {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    int result;
    bool opensDrive;
};

// Rows refused with 1 are judged from the image alone. The others need the drive opened first, yet
// they still write no flash.
TEST_F(FirmwareUpdate, HeaderChecksInTableOrder) {
    const HeaderRow rows[] = {
        {"signature", [](auto& i) { i[0] = 0x7C; }, 1, false},
        {"family byte 3", [](auto& i) { i[3] = 0x33; }, 1, false},
        {"image shorter than the serial field", [](auto& i) { i.resize(251); }, 1, false},
        {"chip version", [](auto& i) { i[2] ^= 1; }, 3, true},
        {"bond option", [](auto& i) { i[4] = 0x0E; }, 13, true},
        {"vendor word", [](auto& i) { i[92] ^= 0xFF; }, 2, true},
        {"step byte", [](auto& i) { i[5] = 1; }, 8, true},
        {"data byte", [](auto& i) { i[6] = 1; }, 8, true},
        {"program byte", [](auto& i) { i[7] = 0x8E; }, 8, true},
        {"code load control", [](auto& i) { i[11] = 0xE1; }, 8, true},
        {"code base", [](auto& i) { i[15] = 1; }, 4, true},
        // Several wrong: the first in check order decides.
        {"vendor and code base", [](auto& i) { i[92] ^= 1, i[14] = 1; }, 2, true},
        {"chip version and bond", [](auto& i) { i[2] ^= 1, i[4] = 0; }, 3, true},
    };
    // Bank 0 as it was before any row runs; every row must leave it unchanged.
    const auto bank0 = bank(0);
    for (const HeaderRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh valid image per row, so the row's own damage is its only fault.
        std::vector<std::uint8_t> img = image(1000);
        row.spoil(img);
        // Drive transfers are counted before the call, to tell whether the refusal came before or
        // after the drive was used.
        const std::uint64_t before = backend.reads() + backend.writes();
        EXPECT_EQ(_FirmwareUpdate_(0, 2, static_cast<std::uint32_t>(img.size()), img.data()),
                  row.result);
        EXPECT_EQ(backend.reads() + backend.writes() > before, row.opensDrive);
        EXPECT_EQ(bank(0), bank0) << "nothing written";
        EXPECT_TRUE(flashLog().empty());
    }
}

TEST_F(FirmwareUpdate, RefusedBeforeAnyDriveAccess) {
    const std::uint64_t before = backend.reads() + backend.writes();
    std::vector<std::uint8_t> img = image(1000);
    EXPECT_EQ(_FirmwareUpdate_(0, 2, 0, img.data()), 1) << "empty";
    EXPECT_EQ(_FirmwareUpdate_(0, 2, 1000, nullptr), 1) << "null";
    EXPECT_EQ(_FirmwareUpdate_(8, 2, 1000, img.data()), 9) << "index";
    EXPECT_EQ(backend.reads() + backend.writes(), before);
    // The last byte the update touches is 251: an image of 252 bytes passes
    // the length test and is judged by its header.
    img.resize(252);
    // A 251-byte image was refused as too short in the header table. 252 bytes is not, so the 15
    // here comes from a later check with mode 3.
    EXPECT_EQ(_FirmwareUpdate_(0, 3, 252, img.data()), 15);
}

TEST_F(FirmwareUpdate, ModeTwoWritesTheBankNotBootedFirst) {
    // With bank 0 booted the order is bank 1 then 0; with bank 1 booted it is bank 0 then 1.
    // Either way the booted bank is written second.
    for (std::uint8_t booted : {0, 1}) {
        SCOPED_TRACE(booted);
        enc().with([&](emu::Model& m) { m.state.chip.bootBank = booted; });
        // The log is cleared, so the second pass sees only its own banks.
        clearLog();
        std::vector<std::uint8_t> img = image(1000);
        ASSERT_EQ(_FirmwareUpdate_(0, 2, 1000, img.data()), 0);
        EXPECT_EQ(banksInOrder(), (std::vector<int>{booted ^ 1, booted}));
    }
}

TEST_F(FirmwareUpdate, ModeOneWritesBankZeroOnly) {
    // Bank 1 is booted, yet mode 1 still writes only bank 0 and leaves bank 1 byte for byte as it
    // was.
    enc().with([](emu::Model& m) { m.state.chip.bootBank = 1; });
    const auto bank1 = bank(1);
    std::vector<std::uint8_t> img = image(1000);
    ASSERT_EQ(_FirmwareUpdate_(0, 1, 1000, img.data()), 0);
    EXPECT_EQ(banksInOrder(), std::vector<int>{0});
    EXPECT_EQ(bank(1), bank1);
    // With one bank written the job is complete, so progress reaches 100.
    EXPECT_EQ(_FirmwareUpdatePercentage_(0), 100);
}

TEST_F(FirmwareUpdate, ChunksOf256AndTheRest) {
    // 1,000 bytes go out as three chunks of 256 and a last one of 1,000 - 768 = 232. Each chunk is
    // programmed (0xE5) and read back (0xE9) at the same address and length, on both banks.
    std::vector<std::uint8_t> img = image(1000);
    ASSERT_EQ(_FirmwareUpdate_(0, 2, 1000, img.data()), 0);
    for (int b : {0, 1}) {
        SCOPED_TRACE(b);
        std::vector<std::pair<std::uint32_t, std::uint16_t>> programs, reads;
        for (const FlashOp& op : flashLog()) {
            if (op.bank != b) continue;
            if (op.selector == 0xE5) programs.emplace_back(op.address, op.length);
            if (op.selector == 0xE9) reads.emplace_back(op.address, op.length);
        }
        const std::vector<std::pair<std::uint32_t, std::uint16_t>> want = {
            {0, 256}, {256, 256}, {512, 256}, {768, 232}};
        EXPECT_EQ(programs, want);
        EXPECT_EQ(reads, want);
    }
}

TEST_F(FirmwareUpdate, BothBanksHoldTheImageWithTheSerialStamped) {
    // The controller's serial number, which the update writes into the image at bytes 248 to 251.
    const std::uint32_t serial = enc().with([](emu::Model& m) { return m.state.chip.serial; });
    std::vector<std::uint8_t> img = image(64 * 1024);
    const std::vector<std::uint8_t> original = img;
    // The call stamps the serial into the caller's buffer itself, so img is checked afterwards and
    // original keeps the package as it was.
    ASSERT_EQ(_FirmwareUpdate_(0, 2, static_cast<std::uint32_t>(img.size()), img.data()), 0);
    std::uint8_t stamped[4];
    std::memcpy(stamped, img.data() + 248, 4);
    // The serial is stored little-endian.
    EXPECT_EQ(le::load32(stamped), serial);
    for (int b : {0, 1}) {
        const auto content = bank(b);
        // Each bank is compared with the stamped image over the image's length only.
        EXPECT_TRUE(std::equal(img.begin(), img.end(), content.begin())) << "bank " << b;
    }
    // Only the serial number differs from the package.
    for (std::size_t i = 0; i < img.size(); ++i)
        if (i < 248 || i > 251) {
            ASSERT_EQ(img[i], original[i]) << i;
        }
}

// A step of one attempt kept busy: the attempt ends with the step's code, and
// every attempt starts 2,000 ms after the previous one gave up.
struct BusyRow {
    const char* what;
    // Which poll count of the emulated flash timing this row raises, given as a pointer to member.
    int emu::FlashTiming::*polls;
    // How many polls the step stays busy. 1,000 re-reads is the limit, so 1,001 makes every
    // attempt give up and 1,000 just succeeds.
    int busyPolls;
    int result;
};

TEST_F(FirmwareUpdate, FlashKeptBusy) {
    // A step kept busy gives its own code: program 12, erase 10, status write 17.
    const BusyRow rows[] = {
        {"program, busy through 1,000 re-reads", &emu::FlashTiming::programPolls, 1001, 12},
        {"program, ready at the 1,000th re-read", &emu::FlashTiming::programPolls, 1000, 0},
        {"erase", &emu::FlashTiming::erasePolls, 1001, 10},
        {"status write", &emu::FlashTiming::statusPolls, 1001, 17},
    };
    for (const BusyRow& row : rows) {
        SCOPED_TRACE(row.what);
        enc().with([&](emu::Model& m) {
            // Timing is reset before the one field is set, so the previous row's busy count does
            // not carry over.
            m.state.flash.timing = emu::FlashTiming{};
            m.state.flash.timing.*row.polls = row.busyPolls;
        });
        clearLog();
        std::vector<std::uint8_t> img = image(300);
        EXPECT_EQ(_FirmwareUpdate_(0, 1, 300, img.data()), row.result);
        // The first exchange of each attempt: one on success, five when every attempt gives up.
        const std::vector<FlashOp> starts = attemptStarts();
        if (row.result == 0) {
            EXPECT_EQ(starts.size(), 1u);
            continue;
        }
        ASSERT_EQ(starts.size(), 5u) << "five attempts on the bank";
        const std::vector<FlashOp> log = flashLog();
        // Attempt a's start is compared with the exchange just before it, which is the failed
        // attempt's last poll. So the 2,000 ms is measured from giving up, not from the previous
        // start.
        for (std::size_t a = 1; a < starts.size(); ++a) {
            // The last exchange before this attempt's status write.
            const FlashOp* last = nullptr;
            for (const FlashOp& op : log)
                if (op.seq < starts[a].seq) last = &op;
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(starts[a].atMs - last->atMs, 2000u) << "attempt " << a;
        }
    }
    // Leaves the flash timing at its defaults when the test ends.
    enc().with([](emu::Model& m) { m.state.flash.timing = emu::FlashTiming{}; });
}

TEST_F(FirmwareUpdate, BusyPollsAreCountedAndPaced) {
    enc().with([](emu::Model& m) { m.state.flash.timing.programPolls = 1001; });
    std::vector<std::uint8_t> img = image(300);
    ASSERT_EQ(_FirmwareUpdate_(0, 1, 300, img.data()), 12);
    // First attempt: after the first program, 1 read and 1,000 re-reads,
    // 100 ms apart, then the attempt gives up.
    const std::vector<FlashOp> log = flashLog();
    std::vector<FlashOp> polls;
    bool programmed = false;
    // Collects the 0x08 exchanges that follow the first program. A second program, or a 0x04
    // exchange after programming, ends the first attempt's window.
    for (const FlashOp& op : log) {
        if (op.selector == 0xE5) {
            if (programmed) break;
            programmed = true;
            continue;
        }
        if (op.selector == 0x04) {
            if (programmed) break;
            continue;
        }
        if (programmed && op.selector == 0x08) polls.push_back(op);
    }
    // 1,001 is the first read plus 1,000 re-reads. At 100 ms apart, giving up takes 100,000 ms of
    // the emulator's clock.
    ASSERT_EQ(polls.size(), 1001u);
    for (std::size_t i = 1; i < polls.size(); ++i)
        ASSERT_EQ(polls[i].atMs - polls[i - 1].atMs, 100u) << i;
}

TEST_F(FirmwareUpdate, UnknownBootBankRefusesModeTwo) {
    failCommand(1, 4, 100);  // every register read goes unanswered
    const auto bank0 = bank(0), bank1 = bank(1);
    std::vector<std::uint8_t> img = image(1000);
    // Mode 2 needs the booted bank to pick the order, so it is refused with 9 before any flash
    // exchange and both banks stay as they were.
    EXPECT_EQ(_FirmwareUpdate_(0, 2, 1000, img.data()), 9);
    EXPECT_TRUE(flashLog().empty());
    EXPECT_EQ(bank(0), bank0);
    EXPECT_EQ(bank(1), bank1);
    // One bank needs no choice.
    EXPECT_EQ(_FirmwareUpdate_(0, 1, 1000, img.data()), 0);
}

TEST_F(FirmwareUpdate, FirstBankAtItsLastAttemptStillWritesTheBootedBank) {
    enc().with([](emu::Model& m) { m.state.chip.bootBank = 0; });
    // Bank 0 is booted, so bank 1 goes first. Its first four read-backs fail and the fifth, last
    // allowed attempt succeeds, after which bank 0 is still written.
    failFlashReads(4);  // the read-back of four attempts fails
    std::vector<std::uint8_t> img = image(1000);
    EXPECT_EQ(_FirmwareUpdate_(0, 2, 1000, img.data()), 0);
    // 5 + 1 = 6 attempts.
    EXPECT_EQ(attemptStarts().size(), 6u) << "five on bank 1, one on bank 0";
    EXPECT_TRUE(std::equal(img.begin(), img.end(), bank(0).begin()));
    EXPECT_TRUE(std::equal(img.begin(), img.end(), bank(1).begin()));
}

TEST_F(FirmwareUpdate, BankFailedFiveTimesLeavesTheBootedBank) {
    enc().with([](emu::Model& m) { m.state.chip.bootBank = 0; });
    // Five failures use up every attempt on bank 1: code 11, only bank 1 touched, and the booted
    // bank 0 unchanged.
    failFlashReads(5);
    const auto bank0 = bank(0);
    std::vector<std::uint8_t> img = image(1000);
    EXPECT_EQ(_FirmwareUpdate_(0, 2, 1000, img.data()), 11);
    EXPECT_EQ(banksInOrder(), std::vector<int>{1});
    EXPECT_EQ(bank(0), bank0);
}

TEST_F(FirmwareUpdate, ReadBackDifferenceIsRetried) {
    // One corrupted read-back costs one retry: two attempts, and the update still succeeds.
    corruptFirstRead();
    std::vector<std::uint8_t> img = image(1000);
    EXPECT_EQ(_FirmwareUpdate_(0, 1, 1000, img.data()), 0);
    EXPECT_EQ(attemptStarts().size(), 2u);
}

TEST_F(FirmwareUpdate, SilentControllerIsReached) {
    // The controller stops answering, yet the update reaches it again and returns 0.
    enc().controllerGone();
    std::vector<std::uint8_t> img = image(1000);
    EXPECT_EQ(_FirmwareUpdate_(0, 1, 1000, img.data()), 0);
    // The borrowed sector goes back after the last exchange, not before the
    // flash work. What it held when the mailbox was opened again was the
    // query that went unanswered: that is never taken for the disk's data,
    // the copy kept before the first borrow goes back instead.
    std::uint8_t after[kSector] = {};
    std::string identity;
    {
        // Opened in its own scope, so the drive is closed before the kept copy is looked up.
        DrivePtr d = openDrivePath(CtrlDrive[0].DrivePath);
        ASSERT_TRUE(d);
        ASSERT_EQ(readSector(*d, CtrlDrive[0].nLockSector, after, kSector), 1);
        identity = d->identity();
    }
    // The lock sector carries no mailbox footprint, and its bytes equal the kept copy for that
    // drive identity and sector.
    EXPECT_EQ(wire::footprintOf(after, VendorID), wire::Footprint::None);
    const auto kept = findKeptSector(identity, CtrlDrive[0].nLockSector);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(std::equal(kept->begin(), kept->end(), after));
    // No answer even after the renewed handshake.
    failCommand(1, 1, 2);
    EXPECT_EQ(_FirmwareUpdate_(0, 1, 1000, img.data()), 9);
}

TEST_F(FirmwareUpdate, ProgressStaysWithinHundredThroughRetries) {
    failFlashReads(2);
    std::vector<std::uint8_t> img = image(1000);
    std::vector<int> seen;
    // The hook samples the percentage after every flash exchange, including those of the two
    // failed attempts.
    afterEachFlashOp([&] { seen.push_back(_FirmwareUpdatePercentage_(0)); });
    ASSERT_EQ(_FirmwareUpdate_(0, 2, 1000, img.data()), 0);
    ASSERT_FALSE(seen.empty());
    // Non-decreasing throughout: a retried attempt never moves progress back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // 100 only once the last chunk of the second bank is verified.
    EXPECT_LT(seen.back(), 100);
    EXPECT_EQ(_FirmwareUpdatePercentage_(0), 100);
}

// Run on its own under ThreadSanitizer: the percentage is read from a second
// thread while the update runs.
TEST_F(FirmwareUpdate, ProgressThreadRisesToHundred) {
    std::vector<std::uint8_t> img = image(16 * 1024);
    // The last update left 100 behind; a refused one starts from 0 again.
    ASSERT_EQ(_FirmwareUpdate_(0, 2, 0, nullptr), 1);
    ASSERT_EQ(_FirmwareUpdatePercentage_(0), 0);
    // done is atomic because the polling loop reads it while the updater thread writes it. result
    // is plain and is read only after join.
    std::atomic<bool> done{false};
    int result = -1;
    std::thread updater([&] {
        result = _FirmwareUpdate_(0, 2, static_cast<std::uint32_t>(img.size()), img.data());
        done.store(true);
    });
    std::vector<int> seen;
    // Samples as fast as the thread yields. Sorted samples show the value never drops, even when
    // it is read mid-update.
    while (!done.load()) {
        seen.push_back(_FirmwareUpdatePercentage_(0));
        std::this_thread::yield();
    }
    updater.join();
    // One last sample after join, so the final 100 is seen even if the loop ended before it.
    seen.push_back(_FirmwareUpdatePercentage_(0));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
}

}  // namespace
