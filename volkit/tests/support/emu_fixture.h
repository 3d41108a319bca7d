// Library tests against the enclosure emulator: enclosures behind drive
// numbers, library state as at load, and the emulator's clock for sleeps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "emu_backend.h"
#include "enclosure.h"
#include "records/tables.h"
#include "scenario.h"
#include "transport/transport.h"
#include "volkit.h"

namespace volkit::test {

class EmuTest : public ::testing::Test {
protected:
    void SetUp() override { resetLibrary(); }
    void TearDown() override { resetLibrary(); }

    static void resetLibrary() {
        resetTables();
        g_SeqId = 1;
        VendorID = kDefaultVendorID;
    }

    // A new enclosure with the given disk sizes (TB) in ports 0, 1, ...
    emu::Enclosure& enclosure(const std::vector<double>& tb = {}) {
        enclosures_.push_back(std::make_unique<emu::Enclosure>());
        if (!tb.empty()) emu::scenario::disks(*enclosures_.back(), tb);
        return *enclosures_.back();
    }

    std::uint8_t discover() { return _InitAllController_(table); }

    emu::EmuBackend backend;
    CtrlInfo table[8] = {};

private:
    std::vector<std::unique_ptr<emu::Enclosure>> enclosures_;
};

}  // namespace volkit::test
