/*
 * Decodes flash access blocks and applies them to two in-memory banks, each of which starts erased
 * to 0xFF. access matches the block's mode, selector and opcode bytes against a table, then checks
 * the bank, the write-enable prefix, the length and the address. It then carries out the operation
 * in place. Write status, erase and program each consume a write-enable latch. They also set a
 * per-bank busy counter from timing, and only status reads count it down. While that counter is
 * above zero, writes to the bank are ignored.
 */
#include "flash.h"

#include <algorithm>

#include "bytes.h"

namespace emu {
namespace {

namespace fb = volkit::flashblock;

struct OpCode {
    fb::Operation code;  // matched on mode, selector and instruction
    Flash::Op op;
};

// The lookup in access does not stop at the first match, so if two entries shared all three bytes
// the later one would be chosen.
constexpr OpCode kOps[] = {
    {fb::op::kWriteStatus, Flash::Op::WriteStatus},
    {fb::op::kReadStatus, Flash::Op::ReadStatus},
    {fb::op::kErase, Flash::Op::Erase},
    {fb::op::kProgram, Flash::Op::Program},
    {fb::op::kRead, Flash::Op::Read},
};

}  // namespace

Flash::Flash() {
    for (auto& b : banks_) b.assign(kFlashBankSize, 0xFF);
}

std::uint8_t Flash::status(int b) const {
    const auto i = static_cast<std::size_t>(b);
    // at() throws for a bank outside 0..1. The busy bit is added on top of the stored protect and
    // latch bits, never kept in status_ itself.
    return static_cast<std::uint8_t>(status_.at(i) | (busy_.at(i) > 0 ? kFlashBusy : 0));
}

bool Flash::access(std::span<std::uint8_t, kFlashBlockSize> block, int banks) {
    const OpCode* op = nullptr;
    for (const auto& o : kOps)
        if (block[fb::kMode] == o.code.mode && block[fb::kSelector] == o.code.selector &&
            block[fb::kOpcode] == o.code.opcode)
            op = &o;
    if (!op) return false;
    const int b = block[fb::kBank];
    // banks limits which banks a block may reach, capped at the two that exist. For example, banks
    // = 1 allows only bank 0.
    if (b < 0 || b >= std::min(banks, 2)) return false;
    const std::uint8_t enable = block[fb::kWriteEnable];
    const bool writeEnable = enable == 1;
    // The enable byte must be 0 or 1. When it is 1, the block must also carry the write-enable
    // opcode as its prefix.
    if (enable > 1 || (writeEnable && block[fb::kPrefixOpcode] != fb::kWriteEnableOpcode))
        return false;
    const std::size_t len = bytes::get16(block, fb::kLength);
    const std::uint32_t addr = bytes::get32(block, fb::kAddress);
    const auto bi = static_cast<std::size_t>(b);
    auto& mem = banks_[bi];

    switch (op->op) {
        case Op::ReadStatus:
            bytes::put8(block, fb::kData, status(b));
            if (busy_[bi] > 0) --busy_[bi];
            break;
        case Op::Read:
            // The bound is written as len > size - addr so that addr + len cannot overflow. With
            // the 512 KiB bank, addr = size - 16 allows len 16 but refuses 17.
            if (len == 0 || len > kFlashMaxRead || addr > mem.size() || len > mem.size() - addr)
                return false;
            std::copy_n(mem.begin() + addr, len, block.begin() + fb::kData);
            break;
        case Op::WriteStatus:
        case Op::Erase:
        case Op::Program: {
            // Only the start address must fall inside the bank. A length running past the page end
            // wraps instead of failing.
            if (op->op == Op::Program && (len == 0 || len > kFlashPage || addr >= mem.size()))
                return false;
            if (op->op == Op::WriteStatus && len != 1) return false;
            // A busy chip ignores everything but status reads, as real parts do.
            if (busy_[bi] > 0) break;
            // The latch is taken from this block's prefix, then cleared below before the protect
            // check, so a refused write still uses it up.
            if (writeEnable) status_[bi] |= kFlashWriteEnabled;
            if (!(status_[bi] & kFlashWriteEnabled)) break;
            status_[bi] &= static_cast<std::uint8_t>(~kFlashWriteEnabled);
            if (op->op == Op::WriteStatus) {
                // The register becomes only the protect bits of the data byte, so the latch stays
                // cleared.
                status_[bi] = static_cast<std::uint8_t>(block[fb::kData] & kFlashProtectBits);
                busy_[bi] = timing.statusPolls;
                break;
            }
            if (status_[bi] & kFlashProtectBits) break;  // protected: silently refused
            if (op->op == Op::Erase) {
                std::fill(mem.begin(), mem.end(), 0xFF);
                busy_[bi] = timing.erasePolls;
            } else {
                // Programming only clears bits and wraps within its 256-byte page.
                const std::uint32_t pageStart = addr & ~static_cast<std::uint32_t>(kFlashPage - 1);
                for (std::size_t i = 0; i < len; ++i) {
                    // Example: addr 0x1F0, len 32 gives pageStart 0x100. Bytes 0 to 15 land at
                    // 0x1F0 to 0x1FF, and bytes 16 to 31 wrap to 0x100 to 0x10F.
                    const std::uint32_t a = pageStart + ((addr + i) & (kFlashPage - 1));
                    mem[a] &= block[fb::kData + i];
                }
                busy_[bi] = timing.programPolls;
            }
            break;
        }
        case Op::None:
            return false;
    }
    // Also recorded for accepted blocks that changed nothing, such as writes ignored while busy or
    // refused by protection.
    lastOp_ = op->op;
    lastBank_ = b;
    return true;
}

}  // namespace emu
