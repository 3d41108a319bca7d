#include "operations/flash_access.h"

#include <cstring>

#include "transport/transport.h"
#include "wire/le.h"

namespace volkit::flash {
namespace {

struct Layout {
    std::uint8_t withData;  // 0x33 when the block carries a data buffer, else 0x31
    std::uint8_t selector;
    std::uint8_t opcode;  // the serial-flash instruction
    bool writeEnable;     // the controller sends write-enable first
};

Layout layoutOf(Op op) {
    switch (op) {
        case Op::WriteStatus:
            return {0x31, 0x04, 0x01, true};
        case Op::ReadStatus:
            return {0x31, 0x08, 0x05, false};
        case Op::Erase:
            return {0x31, 0x00, 0xC7, true};
        case Op::Program:
            return {0x33, 0xE5, 0x02, true};
        case Op::Read:
            break;
    }
    return {0x33, 0xE9, 0x03, false};
}

constexpr std::uint8_t kWriteEnableOpcode = 0x06;

bool run(const Port& p, std::uint8_t (&block)[kBlockSize]) { return flashAccess(p, block) == 1; }

}  // namespace

void buildBlock(std::uint8_t (&block)[kBlockSize], Op op, std::uint8_t bank, std::uint32_t address,
                const std::uint8_t* data, std::size_t n) {
    const Layout l = layoutOf(op);
    std::memset(block, 0, sizeof block);
    block[0] = l.withData;
    block[1] = l.selector;
    block[2] = l.opcode;
    block[3] = bank;
    if (l.writeEnable) {
        block[4] = 1;
        block[6] = kWriteEnableOpcode;
    }
    if (n > kBlockSize - kData) n = kBlockSize - kData;
    le::store16(block + 10, static_cast<std::uint16_t>(n));
    le::store32(block + 12, address);
    if (data && n) std::memcpy(block + kData, data, n);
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
    status = block[kData];
    return true;
}

bool chipErase(const Port& p, std::uint8_t bank) {
    std::uint8_t block[kBlockSize];
    buildBlock(block, Op::Erase, bank, 0, nullptr, 0);
    return run(p, block);
}

bool program(const Port& p, std::uint8_t bank, std::uint32_t address, const std::uint8_t* data,
             std::size_t n) {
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
    std::memcpy(out, block + kData, n);
    return true;
}

}  // namespace volkit::flash
