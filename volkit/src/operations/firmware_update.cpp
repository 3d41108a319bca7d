// Writing a firmware package image into the controller's serial flash: the
// header checks, the bank order, and per bank erase, program and verify with
// retries. Progress is published for pollers on other threads.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

#include "operations/firmware_ops.h"
#include "operations/flash_access.h"
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/mailbox.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/chip_info_layout.h"
#include "wire/firmware_image_layout.h"
#include "wire/le.h"

namespace volkit {
namespace {

// Written by the updating thread, read by pollers on any thread.
std::atomic<std::uint8_t> g_FirmwareProgress{0};

constexpr int kBankAttempts = 5;
constexpr std::uint32_t kAttemptPauseMs = 2000;
constexpr int kMaxPolls = 1000;
constexpr std::uint32_t kStatusPollMs = 200;  // status write and erase
constexpr std::uint32_t kProgramPollMs = 100;
constexpr std::uint16_t kBootBankRegister = 0xFCD7;
constexpr std::uint8_t kRegisterRead = 0;
constexpr std::uint8_t kBankUnknown = 127;

enum class Poll { Ready, ReadFailed, Busy };

// Reads the status (after one pause when pauseFirst) and re-reads it every
// pauseMs while the busy bit is set, giving up after kMaxPolls re-reads.
Poll waitReady(const flash::Port& p, std::uint8_t bank, std::uint32_t pauseMs, bool pauseFirst) {
    if (pauseFirst) sleepMs(pauseMs);
    std::uint8_t status = 0;
    if (!flash::readStatus(p, bank, status)) return Poll::ReadFailed;
    for (int polls = 0; status & flash::kBusy; ++polls) {
        if (polls == kMaxPolls) return Poll::Busy;
        sleepMs(pauseMs);
        if (!flash::readStatus(p, bank, status)) return Poll::ReadFailed;
    }
    return Poll::Ready;
}

// Bytes programmed plus bytes verified, published as a percentage of the
// whole update. A retried bank starts again from where the bank started, and
// the published value never goes back, so the figure stays within 0-100 and
// reaches 100 only when the last byte is verified.
class Progress {
public:
    Progress(std::uint32_t length, std::uint8_t mode)
        : total_(std::uint64_t{length} * mode * 2), bankBytes_(std::uint64_t{length} * 2) {
        g_FirmwareProgress.store(0, std::memory_order_relaxed);
    }
    void startAttempt(int bankIndex) { count_ = bankBytes_ * static_cast<unsigned>(bankIndex); }
    void add(std::size_t n) {
        count_ += n;
        const auto pct =
            static_cast<std::uint8_t>(std::min<std::uint64_t>(100, count_ * 100 / total_));
        if (pct > g_FirmwareProgress.load(std::memory_order_relaxed))
            g_FirmwareProgress.store(pct, std::memory_order_relaxed);
    }

private:
    std::uint64_t total_;
    std::uint64_t bankBytes_;
    std::uint64_t count_ = 0;
};

class BankWriter {
public:
    BankWriter(const flash::Port& port, std::span<const std::uint8_t> image, std::uint8_t mode,
               Progress& progress)
        : port_(port), image_(image), mode_(mode), progress_(progress) {}

    // Up to kBankAttempts attempts, kAttemptPauseMs apart; the result of the
    // last one.
    int write(std::uint8_t bank, int bankIndex) {
        int result = kFwOk;
        for (int attempt = 0; attempt < kBankAttempts; ++attempt) {
            if (attempt > 0) sleepMs(kAttemptPauseMs);
            progress_.startAttempt(bankIndex);
            result = once(bank, attempt);
            if (result == kFwOk) break;
        }
        return result;
    }

private:
    // Waits out the busy bit after a status write or an erase: 0 when ready,
    // kFwStatusRead when a read failed, busyCode (traced) when it stayed busy.
    int settle(std::uint8_t bank, int attempt, int busyCode, const char* busyTrace) {
        switch (waitReady(port_, bank, kStatusPollMs, false)) {
            case Poll::ReadFailed:
                return kFwStatusRead;
            case Poll::Busy:
                trace(busyTrace, bank, attempt);
                return busyCode;
            case Poll::Ready:
                break;
        }
        return kFwOk;
    }

    int once(std::uint8_t bank, int attempt) {
        // Clear the protection bits so that erase and program are accepted.
        if (!flash::writeStatus(port_, bank, 0)) return kFwStatusBusy;
        if (const int r = settle(bank, attempt, kFwStatusBusy,
                                 "--> Flash clear status timeout = %d, retry = %d\n"))
            return r;
        if (!flash::chipErase(port_, bank)) {
            trace("--> Flash erase error = %d, retry = %d\n", bank, attempt);
            return kFwErase;
        }
        if (const int r =
                settle(bank, attempt, kFwErase, "--> Flash erase timeout = %d, retry = %d\n"))
            return r;
        for (std::size_t off = 0; off < image_.size(); off += flash::kPage) {
            const std::size_t n = std::min(flash::kPage, image_.size() - off);
            const auto addr = static_cast<std::uint32_t>(off);
            Poll poll = Poll::Busy;
            if (flash::program(port_, bank, addr, image_.data() + off, n))
                poll = waitReady(port_, bank, kProgramPollMs, true);
            if (poll == Poll::ReadFailed) return kFwStatusRead;
            if (poll == Poll::Busy) {
                trace("--> Flash write error = %d, retry = %d\n", bank, attempt);
                return kFwProgram;
            }
            progress_.add(n);
        }
        std::uint8_t back[flash::kPage];
        for (std::size_t off = 0; off < image_.size(); off += flash::kPage) {
            const std::size_t n = std::min(flash::kPage, image_.size() - off);
            if (!flash::read(port_, bank, static_cast<std::uint32_t>(off), back, n))
                return kFwReadBack;
            if (std::memcmp(back, image_.data() + off, n) != 0) {
                if (mode_ == 2)
                    trace("--> Flash compare error = %d, retry = %d\n", bank, attempt);
                else
                    trace("memcmp error!!\n");
                return kFwCompare;
            }
            progress_.add(n);
        }
        return kFwOk;
    }

    const flash::Port& port_;
    std::span<const std::uint8_t> image_;
    std::uint8_t mode_;
    Progress& progress_;
};

}  // namespace

std::uint8_t firmwareProgress() { return g_FirmwareProgress.load(std::memory_order_relaxed); }

int checkImageFamily(std::span<const std::uint8_t> image) {
    if (image.size() < kImageMinLength) return kFwNotThisFamily;
    if (le::load16(image.data() + fwimage::kSignature) != fwimage::kSignatureValue) {
        trace("01.197B -> fail!\n");
        return kFwNotThisFamily;
    }
    if (image[fwimage::kFamily] != fwimage::kFamilyValue) {
        trace("02-1.32 fail!\n");
        return kFwNotThisFamily;
    }
    return kFwOk;
}

int checkImageHeader(std::span<const std::uint8_t> image,
                     std::span<const std::uint8_t, kChipInfoSize> chip, std::uint32_t vendor) {
    if (const int r = checkImageFamily(image); r != kFwOk) return r;
    if (image[fwimage::kChipVersion] != chip[chipinfo::kChipVersion]) {
        trace("02-2.32 -> chip version fail!\n");
        return kFwChipVersion;
    }
    const std::uint8_t bond =
        static_cast<std::uint8_t>((chip[chipinfo::kFeatures] & 3) | fwimage::kBondBits);
    if (image[fwimage::kBond] != bond) {
        trace("03. Bond info -> fail (%x, %x)\n", bond, image[fwimage::kBond]);
        return kFwBond;
    }
    if (le::load32(image.data() + fwimage::kVendor) != vendor) {
        trace("04.PID -> fail!\n");
        return kFwVendor;
    }
    if (image[fwimage::kStep] != 0 || image[fwimage::kDataByte] != 0 ||
        image[fwimage::kProgram] != fwimage::kProgramValue) {
        trace("07.Step = 0, 08.Data = 0, 09.Prog = 8F  -> fail!\n");
        return kFwFixedBytes;
    }
    if (image[fwimage::kLoadControl] != fwimage::kLoadControlValue) {
        trace("10. Code Load Control fail!\n");
        return kFwFixedBytes;
    }
    if (le::load16(image.data() + fwimage::kCodeBase) != 0) {
        trace("11. Code Base -> fail!\n");
        return kFwCodeBase;
    }
    return kFwOk;
}

}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _FirmwareUpdate_(uint8_t ctrlIndex, uint8_t mode, uint32_t length,
                                           uint8_t* image) {
    if (ctrlIndex >= kMaxControllers) return kFwNoController;
    g_FirmwareProgress.store(0, std::memory_order_relaxed);
    // Nothing may be read past the caller's buffer: an image too short for the
    // header and the serial number field is no package at all.
    if (!image || length < kImageMinLength) {
        trace("FirmwareUpdate: image too short (%u)\n", length);
        return kFwNotThisFamily;
    }
    const std::span<std::uint8_t> img(image, length);
    if (const int r = checkImageFamily(img); r != kFwOk) return r;

    ControllerLink link(ctrlIndex, {.operation = "FirmwareUpdate", .floor = 0});
    if (!link) return kFwNoController;
    std::optional<Conversation> c(link.conversation());
    std::uint8_t chip[kChipInfoSize];
    // Kept for the whole update when the mailbox had to be opened again, so
    // the borrowed sector goes back after the last exchange on every path.
    std::optional<MailboxSession> reopened;
    if (!getChipInfo(*c, chip)) {
        reopened.emplace(link.drive(), 1, chip, true);
        switch (reopened->state()) {
            case MailboxSession::State::Unusable:
                trace("FirmwareUpdate: read sector fail\n");
                return kFwNoController;
            case MailboxSession::State::NoAnswer:
                trace("FirmwareUpdate: handshake fail!!\n");
                return kFwNoController;
            case MailboxSession::State::Answered:
                break;
        }
        c.emplace(reopened->conversation());
        CtrlDrive[ctrlIndex].nLockSector = reopened->lockSector();
    }

    if (const int r = checkImageHeader(img, chip, VendorID); r != kFwOk) return r;
    if (mode != 1 && mode != 2) return kFwMode;
    // The serial number lives in the image: keep the controller's own.
    le::store32(image + kImageSerialOffset, le::load32(chip + chipinfo::kSerial));

    std::uint8_t booted = 0;
    if (!accessChipRegister(*c, kRegisterRead, booted, kBootBankRegister)) booted = kBankUnknown;
    trace("--> Flash load from flash index = %d\n", booted);

    // With two banks the one not booted from goes first, so a failure leaves
    // the controller a bank to boot. Unknown which that is, nothing is written.
    std::uint8_t banks[2] = {0, 0};
    int bankCount = 1;
    if (mode == 2) {
        if (booted > 1) return kFwNoController;
        banks[0] = static_cast<std::uint8_t>(booted ^ 1);
        banks[1] = booted;
        bankCount = 2;
    }
    Progress progress(length, mode);
    BankWriter writer(*c, img, mode, progress);
    int result = kFwOk;
    for (int i = 0; i < bankCount && result == kFwOk; ++i) result = writer.write(banks[i], i);
    return result;
}

extern "C" VOLKIT_API int _FirmwareUpdatePercentage_(uint8_t /*ctrlIndex*/) {
    return firmwareProgress();
}
