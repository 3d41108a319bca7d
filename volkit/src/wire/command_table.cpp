/*
 * Turns the command table into request layouts. findCommand scans kCommands in order for a class
 * and code, and payloadOffset reports where an answer's payload starts. placeParameters writes a
 * parameter block into a plain request sector by the entry's placement. Every copy goes through
 * copyTo, so a false return from a split placement can leave its first part already written.
 */
#include "wire/command_table.h"

#include <cstring>

#include "wire/flash_block_layout.h"
#include "wire/mailbox_sector.h"

namespace volkit::wire {
namespace {

constexpr std::size_t kParamsAt12 = frame::kHeaderFlag;
constexpr std::size_t kParamsAt16 = 16;
// The flash block's opcode byte: a chip erase travels with its own flag.
constexpr std::size_t kFlashOpcodeAt = kParamsAt16 + flashblock::kOpcode;
constexpr std::uint8_t kChipErase = flashblock::op::kErase.opcode;

bool copyTo(std::uint8_t* s, std::size_t at, const std::uint8_t* p, std::size_t n) {
    // A block may run up to the check word but not into it; a zero-length copy passes whenever at
    // is within that bound.
    if (at + n > frame::kCheckWord) return false;
    if (n) std::memcpy(s + at, p, n);
    return true;
}

std::size_t atMost(std::size_t n, std::size_t cap) { return n < cap ? n : cap; }

}  // namespace

const CommandEntry* findCommand(std::uint8_t cls, std::uint8_t code) {
    for (const CommandEntry& c : kCommands)
        if (c.cls == cls && c.code == code) return &c;
    return nullptr;
}

std::size_t payloadOffset(std::uint8_t cls, std::uint8_t code) {
    const CommandEntry* c = findCommand(cls, code);
    // An unknown class and code gets 12 rather than an error.
    return c ? c->payloadAt : kParamsAt12;
}

bool placeParameters(const CommandEntry& entry, std::uint8_t* s, const std::uint8_t* p,
                     std::size_t n, std::uint8_t configFlag) {
    switch (entry.placement) {
        case Placement::From12:
            return copyTo(s, kParamsAt12, p, n);
        case Placement::Up4At12:
            return copyTo(s, kParamsAt12, p, atMost(n, 4));
        case Placement::FlagOnly:
            s[kParamsAt12] = 1;
            return true;
        case Placement::Split4:
            if (!copyTo(s, kParamsAt12, p, atMost(n, 4))) return false;
            // Example: n = 10 puts bytes 0-3 at 12-15 and bytes 4-9 at 16-21; n of 4 or less never
            // writes from 16.
            return n <= 4 || copyTo(s, kParamsAt16, p + 4, n - 4);
        case Placement::Split2:
            if (!copyTo(s, kParamsAt12, p, atMost(n, 2))) return false;
            return n <= 2 || copyTo(s, kParamsAt16, p + 2, n - 2);
        case Placement::FirstAlsoAt12:
            if (n > 0) s[kParamsAt12] = p[0];
            return copyTo(s, kParamsAt16, p, n);
        case Placement::CallerFlag:
            // Only a flag of exactly 1 sets byte 12; any other value writes 0.
            s[kParamsAt12] = configFlag == 1 ? 1 : 0;
            return copyTo(s, kParamsAt16, p, n);
        case Placement::EraseFlag:
            if (!copyTo(s, kParamsAt16, p, n)) return false;
            // Checked after the copy, so the erase is recognized from the block's own opcode byte
            // at 16 + flashblock::kOpcode.
            if (s[kFlashOpcodeAt] == kChipErase) s[kParamsAt12] = 1;
            return true;
        case Placement::From16:
            break;
    }
    return copyTo(s, kParamsAt16, p, n);
}

}  // namespace volkit::wire
