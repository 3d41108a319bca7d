// A registered controller on the emulator with a recorder between the
// library and the drives: it logs every flash access with the emulator's
// clock, and can withhold or spoil chosen answers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "emu_fixture.h"
#include "firmware.h"
#include "forwarding_drive.h"
#include "mem_drive.h"
#include "operations/firmware_ops.h"
#include "wire/le.h"

namespace volkit::test {

struct FlashOp {
    std::uint64_t seq;   // order among all requests
    std::uint64_t atMs;  // emulator time when the request was written
    std::uint8_t selector;
    std::uint8_t bank;
    std::uint16_t length;
    std::uint32_t address;
};

class FlashRecorder final : public DriveBackend {
public:
    FlashRecorder(DriveBackend& inner, emu::Enclosure& enc) : inner_(inner), enc_(enc) {}
    DrivePtr open(int n) override;
    void resolve() override { inner_.resolve(); }
    DriveFacts facts(int n) override { return inner_.facts(n); }

    std::vector<FlashOp> log;
    // Answers to withhold: class, code and how many.
    struct Withhold {
        std::uint8_t cls, code;
        int count;
    };
    std::vector<Withhold> withhold;
    int failReads = 0;         // flash reads whose answer is withheld
    bool corruptRead = false;  // spoil one data byte of the next flash read
    std::function<void()> afterFlashOp;

private:
    friend class RecordingDrive;
    DriveBackend& inner_;
    emu::Enclosure& enc_;
    std::uint64_t seq_ = 0;
};

class FirmwareTest : public EmuTest {
protected:
    void SetUp() override;
    void TearDown() override;

    emu::Enclosure& enc() { return *enc_; }
    std::vector<std::uint8_t> bank(int b);
    // A package this controller accepts, of the given length.
    static std::vector<std::uint8_t> image(std::size_t length);

    const std::vector<FlashOp>& flashLog() const { return recorder_->log; }
    void clearLog() { recorder_->log.clear(); }
    // Banks in the order they were first programmed.
    std::vector<int> banksInOrder() const;
    // The status writes that open each attempt.
    std::vector<FlashOp> attemptStarts() const;

    void failCommand(std::uint8_t cls, std::uint8_t code, int count) {
        recorder_->withhold.push_back({cls, code, count});
    }
    void failFlashReads(int count) { recorder_->failReads = count; }
    void corruptFirstRead() { recorder_->corruptRead = true; }
    void afterEachFlashOp(std::function<void()> f) { recorder_->afterFlashOp = std::move(f); }

private:
    emu::Enclosure* enc_ = nullptr;
    std::unique_ptr<FlashRecorder> recorder_;
};

inline constexpr std::uint8_t kFlashRead = 0xE9;
inline constexpr std::uint8_t kStatusWrite = 0x04;
inline constexpr std::uint8_t kProgram = 0xE5;

class RecordingDrive final : public ForwardingDrive {
public:
    RecordingDrive(DrivePtr inner, FlashRecorder& r) : ForwardingDrive(std::move(inner)), r_(r) {}

    bool write(std::uint64_t off, const void* buf, std::size_t n) override {
        pending_.reset();
        if (n == kSector) {
            const auto* p = static_cast<const std::uint8_t*>(buf);
            if (le::load32(p) != wire::handshake::kMagic) {
                const Sector plain = unscramble(Sector(p, p + kSector));
                if (plain[11] == 0xFF && le::load32(plain.data()) == VendorID)
                    pending_ = Pending{plain[9], plain[10], plain[16 + 1]};
                if (pending_ && pending_->cls == 4 && pending_->code == 1)
                    r_.log.push_back({r_.seq_, r_.enc_.nowMs(), plain[17], plain[19],
                                      le::load16(plain.data() + 26),
                                      le::load32(plain.data() + 28)});
                ++r_.seq_;
            }
        }
        return inner_->write(off, buf, n);
    }

    bool read(std::uint64_t off, void* buf, std::size_t n) override {
        if (!inner_->read(off, buf, n)) return false;
        if (!pending_) return true;
        const Pending req = *pending_;
        pending_.reset();
        for (auto& w : r_.withhold)
            if (w.cls == req.cls && w.code == req.code && w.count > 0) {
                --w.count;
                return false;
            }
        const bool flash = req.cls == 4 && req.code == 1;
        if (flash && req.selector == kFlashRead) {
            if (r_.failReads > 0) {
                --r_.failReads;
                return false;
            }
            if (r_.corruptRead) {
                r_.corruptRead = false;
                // The keystream does not depend on the data: a flipped bit of
                // the sector is the same bit of the answer (the block data starts at 32).
                static_cast<std::uint8_t*>(buf)[16 + 16] ^= 0x01;
            }
        }
        if (flash && r_.afterFlashOp) r_.afterFlashOp();
        return true;
    }

private:
    struct Pending {
        std::uint8_t cls, code, selector;
    };
    FlashRecorder& r_;
    std::optional<Pending> pending_;
};

inline DrivePtr FlashRecorder::open(int n) {
    DrivePtr d = inner_.open(n);
    if (!d) return nullptr;
    return std::make_unique<RecordingDrive>(std::move(d), *this);
}

inline void FirmwareTest::SetUp() {
    EmuTest::SetUp();
    enc_ = &enclosure({1, 1});
    emu::scenario::array(*enc_, emu::kRaid1, {0, 1});
    backend.attach(*enc_, 0);
    ASSERT_EQ(discover(), 1);
    recorder_ = std::make_unique<FlashRecorder>(backend, *enc_);
    setDriveBackend(recorder_.get());
}

inline void FirmwareTest::TearDown() {
    setDriveBackend(&backend);
    recorder_.reset();
    EmuTest::TearDown();
}

inline std::vector<std::uint8_t> FirmwareTest::bank(int b) {
    return enc_->with([&](emu::Model& m) { return m.state.flash.bank(b); });
}

inline std::vector<std::uint8_t> FirmwareTest::image(std::size_t length) {
    emu::FirmwareImageRecipe want;
    want.length = length;
    want.version = 0x0140;
    std::vector<std::uint8_t> img = emu::buildFirmwareImage(want);
    img.resize(length);
    return img;
}

inline std::vector<int> FirmwareTest::banksInOrder() const {
    std::vector<int> out;
    for (const FlashOp& op : flashLog())
        if (op.selector == kProgram && std::find(out.begin(), out.end(), op.bank) == out.end())
            out.push_back(op.bank);
    return out;
}

inline std::vector<FlashOp> FirmwareTest::attemptStarts() const {
    std::vector<FlashOp> out;
    for (const FlashOp& op : flashLog())
        if (op.selector == kStatusWrite) out.push_back(op);
    return out;
}

}  // namespace volkit::test
