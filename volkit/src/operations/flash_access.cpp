/*
 * Turns each serial-flash operation into one zero-filled flash access block, built by buildBlock
 * and sent through flashAccess by run. Each public call builds a fresh block on the stack. Read
 * and status-read take their answer from the data area of that same block after the exchange.
 * Program and read check their length first, so buildBlock's clamp is only a last guard.
 */
#include "operations/flash_access.h"

#include <cstring>

#include "transport/transport.h"
#include "wire/le.h"

namespace volkit::flash {
namespace {

namespace fb = flashblock;

// Read and any value not listed here both map to the plain read operation.
fb::Operation operationOf(Op op) {
    switch (op) {
        case Op::WriteStatus:
            return fb::op::kWriteStatus;
        case Op::ReadStatus:
            return fb::op::kReadStatus;
        case Op::Erase:
            return fb::op::kErase;
        case Op::Program:
            return fb::op::kProgram;
        case Op::Read:
            break;
    }
    return fb::op::kRead;
}

// Success needs flashAccess to return exactly 1; callers then read the answer from this same
// block.
bool run(const Port& p, std::uint8_t (&block)[kBlockSize]) { return flashAccess(p, block) == 1; }

}  // namespace

void buildBlock(std::uint8_t (&block)[kBlockSize], Op op, std::uint8_t bank, std::uint32_t address,
                const std::uint8_t* data, std::size_t n) {
    const fb::Operation o = operationOf(op);
    std::memset(block, 0, sizeof block);
    block[fb::kMode] = o.mode;
    block[fb::kSelector] = o.selector;
    block[fb::kOpcode] = o.opcode;
    block[fb::kBank] = bank;
    // Operations that modify the flash get the write-enable opcode as a prefix inside the same
    // block.
    if (o.writeEnable) {
        block[fb::kWriteEnable] = 1;
        block[fb::kPrefixOpcode] = fb::kWriteEnableOpcode;
    }
    // Clamped so that neither the length field nor the copy runs past the data area.
    if (n > fb::kDataSize) n = fb::kDataSize;
    le::store16(block + fb::kLength, static_cast<std::uint16_t>(n));
    le::store32(block + fb::kAddress, address);
    if (data && n) std::memcpy(block + fb::kData, data, n);
}

bool writeStatus(const Port& p, std::uint8_t bank, std::uint8_t value) {
    std::uint8_t block[kBlockSize];
    buildBlock(block, Op::WriteStatus, bank, 0, &value, 1);
    return run(p, block);
}

bool readStatus(const Port& p, std::uint8_t bank, std::uint8_t& status) {
    std::uint8_t block[kBlockSize];
    buildBlock(block, Op::ReadStatus, bank, 0, nullptr, 1);
    if (!run(p, block)) return false;
    // The status register value comes back in the first data byte.
    status = block[fb::kData];
    return true;
}

bool chipErase(const Port& p, std::uint8_t bank) {
    std::uint8_t block[kBlockSize];
    buildBlock(block, Op::Erase, bank, 0, nullptr, 0);
    return run(p, block);
}

bool program(const Port& p, std::uint8_t bank, std::uint32_t address, const std::uint8_t* data,
             std::size_t n) {
    // An empty or over-page chunk is refused rather than silently clamped by buildBlock.
    if (n == 0 || n > kPage) return false;
    std::uint8_t block[kBlockSize];
    buildBlock(block, Op::Program, bank, address, data, n);
    return run(p, block);
}

bool read(const Port& p, std::uint8_t bank, std::uint32_t address, std::uint8_t* out,
          std::size_t n) {
    if (n == 0 || n > kMaxRead) return false;
    std::uint8_t block[kBlockSize];
    buildBlock(block, Op::Read, bank, address, nullptr, n);
    if (!run(p, block)) return false;
    // out must hold at least n bytes.
    std::memcpy(out, block + fb::kData, n);
    return true;
}

}  // namespace volkit::flash
