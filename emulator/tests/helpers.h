// Shared pieces of the emulator tests: an enclosure behind the library's
// drive numbers with an open mailbox, configuration tables built by hand,
// and readers of the controller's text fields.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emu_backend.h"
#include "enclosure.h"
#include "scenario.h"
#include "transport/commands.h"
#include "transport/mailbox.h"
#include "transport/transport.h"
#include "wire/le.h"

namespace emu::test {

// Text of an ATA-ordered field, trailing blanks dropped.
inline std::string ata(const std::uint8_t* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(p[i ^ 1]));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// A configuration table written entry by entry. The offsets are spelled
// out rather than taken from the shared layout, so that a wrong name there
// cannot hide behind a table built with the same name.
struct Table {
    std::array<std::uint8_t, 480> bytes{};
    int rows = 0;

    Table& disk(std::uint8_t opr, std::uint8_t group, std::uint8_t index, std::uint8_t port,
                std::uint32_t size, std::uint8_t page = 0, std::uint32_t base = 0,
                std::uint16_t flag = 0) {
        std::uint8_t* e = bytes.data() + 16 * rows++;
        e[0] = opr, e[1] = group, e[2] = index, e[4] = port, e[5] = page;
        volkit::le::store16(e + 6, flag);
        volkit::le::store32(e + 8, base);
        volkit::le::store32(e + 12, size);
        return *this;
    }
    Table& array(std::uint8_t group, std::uint8_t level, std::uint8_t members,
                 std::uint8_t namePort, std::uint32_t capacity = 0, std::uint16_t flags = 0) {
        std::uint8_t* a = bytes.data() + 320 + 32 * group;
        a[0] = 1, a[1] = level, a[2] = members, a[4] = namePort;
        volkit::le::store16(a + 6, flags);
        volkit::le::store32(a + 12, capacity);
        return *this;
    }
};

// An enclosure behind drive numbers from 0, with the transport state reset
// and a mailbox opened on drive 0 through the library's own session.
class EnclosureTest : public ::testing::Test {
protected:
    void SetUp() override {
        volkit::g_SeqId = 1;
        volkit::VendorID = volkit::kDefaultVendorID;
    }
    void TearDown() override {
        session.reset();
        drive.reset();
        volkit::VendorID = volkit::kDefaultVendorID;
    }

    // Attaches the enclosure and opens the mailbox on drive n.
    void open(int n = 0) {
        backend.attach(enc);
        drive = volkit::openDrive(n);
        ASSERT_TRUE(drive) << "no drive " << n;
        session = std::make_unique<volkit::MailboxSession>(*drive, 1, chip);
        ASSERT_EQ(session->state(), volkit::MailboxSession::State::Answered);
        lock = session->lockSector();
    }

    std::array<std::uint8_t, volkit::kChipInfoSize> chipInfo() {
        std::uint8_t c[volkit::kChipInfoSize];
        EXPECT_EQ(volkit::getChipInfo(volkit::Conversation(*drive, lock), c), 1);
        std::array<std::uint8_t, volkit::kChipInfoSize> out;
        std::copy(std::begin(c), std::end(c), out.begin());
        return out;
    }
    std::array<std::uint8_t, volkit::kRaidPortRecordSize> raidRecord(std::uint8_t port) {
        std::uint8_t r[volkit::kRaidPortRecordSize];
        EXPECT_EQ(volkit::getRaidPortInfo(volkit::Conversation(*drive, lock), port, r), 1);
        std::array<std::uint8_t, volkit::kRaidPortRecordSize> out;
        std::copy(std::begin(r), std::end(r), out.begin());
        return out;
    }
    void sendConfig(const Table& t, std::uint8_t applyFlag = 0) {
        std::uint8_t b[volkit::kBlockSize];
        std::copy(t.bytes.begin(), t.bytes.end(), b);
        EXPECT_EQ(volkit::setRaidConfig(volkit::Conversation(*drive, lock), b, applyFlag), 1);
    }

    Enclosure enc;
    EmuBackend backend;
    volkit::DrivePtr drive;
    std::unique_ptr<volkit::MailboxSession> session;
    std::uint8_t chip[volkit::kChipInfoSize] = {};
    std::uint32_t lock = 0;
};

}  // namespace emu::test
