// The controller's serial flash: two banks of SPI NOR behind the flash
// access block. Each bank has its own status register with a busy bit that
// stays set for a set number of status polls after erase and program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wire/flash_block_layout.h"

namespace emu {

inline constexpr std::size_t kFlashBankSize = 512 * 1024;
inline constexpr std::size_t kFlashPage = volkit::flashblock::kPageSize;
inline constexpr std::size_t kFlashMaxRead = volkit::flashblock::kDataSize;
inline constexpr std::size_t kFlashBlockSize = volkit::flashblock::kSize;

// Status register bits.
inline constexpr std::uint8_t kFlashBusy = volkit::flashblock::kStatusBusy;
inline constexpr std::uint8_t kFlashWriteEnabled = 0x02;
inline constexpr std::uint8_t kFlashProtectBits = 0x1C;

struct FlashTiming {
    int erasePolls = 3;    // status polls that still see busy after a chip erase
    int programPolls = 1;  // after a page program
    int statusPolls = 0;   // after a status write
};

class Flash {
public:
    enum class Op { None, WriteStatus, ReadStatus, Erase, Program, Read };

    Flash();

    // Carries out one flash access block in place (the answer replaces it).
    // False when the block is malformed; nothing is changed then.
    bool access(std::span<std::uint8_t, kFlashBlockSize> block, int banks);

    std::vector<std::uint8_t>& bank(int b) { return banks_.at(static_cast<std::size_t>(b)); }
    const std::vector<std::uint8_t>& bank(int b) const {
        return banks_.at(static_cast<std::size_t>(b));
    }
    std::uint8_t status(int b) const;
    bool busy(int b) const { return busy_.at(static_cast<std::size_t>(b)) > 0; }
    // The last operation carried out and its bank, for the identity refresh.
    Op lastOp() const { return lastOp_; }
    int lastBank() const { return lastBank_; }

    FlashTiming timing;

private:
    std::array<std::vector<std::uint8_t>, 2> banks_;
    std::array<std::uint8_t, 2> status_{};  // protect and write-enable bits
    std::array<int, 2> busy_{};             // polls left that report busy
    Op lastOp_ = Op::None;
    int lastBank_ = 0;
};

}  // namespace emu
