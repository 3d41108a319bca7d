// The controller's serial flash, reached through the flash access block of
// the flash pass-through command: status register, chip erase, page program
// and read, one bank at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/commands.h"
#include "transport/conversation.h"
#include "wire/flash_block_layout.h"

namespace volkit::flash {

inline constexpr std::size_t kPage = flashblock::kPageSize;     // largest program chunk
inline constexpr std::size_t kMaxRead = flashblock::kDataSize;  // largest read chunk
inline constexpr std::uint8_t kBusy = flashblock::kStatusBusy;  // status register bit

using Port = Conversation;

enum class Op : std::uint8_t { WriteStatus, ReadStatus, Erase, Program, Read };

// The zero-filled block for one operation on a bank; data (n bytes, may be
// null) goes to the data area. n must fit the operation (1 for a status
// write, up to 256 for program, up to 464 for read).
void buildBlock(std::uint8_t (&block)[kBlockSize], Op op, std::uint8_t bank, std::uint32_t address,
                const std::uint8_t* data, std::size_t n);

// Each returns true when the controller carried the operation out.
bool writeStatus(const Port& p, std::uint8_t bank, std::uint8_t value);
bool readStatus(const Port& p, std::uint8_t bank, std::uint8_t& status);
bool chipErase(const Port& p, std::uint8_t bank);
bool program(const Port& p, std::uint8_t bank, std::uint32_t address, const std::uint8_t* data,
             std::size_t n);
bool read(const Port& p, std::uint8_t bank, std::uint32_t address, std::uint8_t* out,
          std::size_t n);

}  // namespace volkit::flash
