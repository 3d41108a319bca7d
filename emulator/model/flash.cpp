#include "flash.h"

#include <algorithm>

#include "bytes.h"

namespace emu {
namespace {

struct OpCode {
    std::uint8_t mode;      // byte 0: 0x31 without data, 0x33 with
    std::uint8_t selector;  // byte 1
    std::uint8_t opcode;    // byte 2: the SPI opcode
    Flash::Op op;
};

constexpr OpCode kOps[] = {
    {0x31, 0x04, 0x01, Flash::Op::WriteStatus}, {0x31, 0x08, 0x05, Flash::Op::ReadStatus},
    {0x31, 0x00, 0xC7, Flash::Op::Erase},       {0x33, 0xE5, 0x02, Flash::Op::Program},
    {0x33, 0xE9, 0x03, Flash::Op::Read},
};

constexpr std::uint8_t kWriteEnableOpcode = 0x06;
constexpr std::size_t kData = 16;

}  // namespace

Flash::Flash() {
    for (auto& b : banks_) b.assign(kFlashBankSize, 0xFF);
}

std::uint8_t Flash::status(int b) const {
    const auto i = static_cast<std::size_t>(b);
    return static_cast<std::uint8_t>(status_.at(i) | (busy_.at(i) > 0 ? kFlashBusy : 0));
}

bool Flash::access(std::span<std::uint8_t, kFlashBlockSize> block, int banks) {
    const OpCode* op = nullptr;
    for (const auto& o : kOps)
        if (block[0] == o.mode && block[1] == o.selector && block[2] == o.opcode) op = &o;
    if (!op) return false;
    const int b = block[3];
    if (b < 0 || b >= std::min(banks, 2)) return false;
    const bool writeEnable = block[4] == 1;
    if (block[4] > 1 || (writeEnable && block[6] != kWriteEnableOpcode)) return false;
    const std::size_t len = bytes::get16(block, 10);
    const std::uint32_t addr = bytes::get32(block, 12);
    const auto bi = static_cast<std::size_t>(b);
    auto& mem = banks_[bi];

    switch (op->op) {
        case Op::ReadStatus:
            bytes::put8(block, kData, status(b));
            if (busy_[bi] > 0) --busy_[bi];
            break;
        case Op::Read:
            if (len == 0 || len > kFlashMaxRead || addr > mem.size() || len > mem.size() - addr)
                return false;
            std::copy_n(mem.begin() + addr, len, block.begin() + kData);
            break;
        case Op::WriteStatus:
        case Op::Erase:
        case Op::Program: {
            if (op->op == Op::Program && (len == 0 || len > kFlashPage || addr >= mem.size()))
                return false;
            if (op->op == Op::WriteStatus && len != 1) return false;
            // A busy chip ignores everything but status reads, as real parts do.
            if (busy_[bi] > 0) break;
            if (writeEnable) status_[bi] |= kFlashWriteEnabled;
            if (!(status_[bi] & kFlashWriteEnabled)) break;
            status_[bi] &= static_cast<std::uint8_t>(~kFlashWriteEnabled);
            if (op->op == Op::WriteStatus) {
                status_[bi] = static_cast<std::uint8_t>(block[kData] & kFlashProtectBits);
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
                    const std::uint32_t a = pageStart + ((addr + i) & (kFlashPage - 1));
                    mem[a] &= block[kData + i];
                }
                busy_[bi] = timing.programPolls;
            }
            break;
        }
        case Op::None:
            return false;
    }
    lastOp_ = op->op;
    lastBank_ = b;
    return true;
}

}  // namespace emu
