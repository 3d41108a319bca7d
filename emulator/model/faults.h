// Faults on demand: each counter is consumed by the next matching event.
#pragma once

#include <cstdint>
#include <string>

namespace emu {

struct Faults {
    int dropAnswers = 0;    // requests carried out whose answer never shows
    int wrongSequence = 0;  // answers echoing another sequence id
    int failStatus = 0;     // requests refused with failStatusValue, not carried out
    std::uint8_t failStatusValue = 0x01;
    int readErrors = 0;      // reads that fail with an I/O error
    int writeErrors = 0;     // writes that fail with an I/O error (nothing stored)
    int shortTransfers = 0;  // transfers that move only part of their bytes
    std::string ioDrive;     // the drive the three above apply to; empty: any
    int delayedAnswers = 0;  // answers ready only delayMs of emulator time later
    std::uint32_t delayMs = 0;
    bool gone = false;  // controller silent until the next complete handshake

    // Takes one from a counter when it is set.
    static bool take(int& counter) {
        if (counter <= 0) return false;
        --counter;
        return true;
    }
};

}  // namespace emu
