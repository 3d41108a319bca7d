// Check word and keystream of the sector mailbox. Shared by the library and
// the enclosure emulator, so it holds nothing but these two pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace volkit::codec {

inline constexpr std::size_t kSectorSize = 512;
inline constexpr std::size_t kSectorWords = kSectorSize / 4;
inline constexpr std::uint32_t kSeed = 0x6A1D3C57u;
inline constexpr std::uint32_t kPolynomial = 0x04C11DB7u;

// CRC-32 (MSB first, no final XOR, seeded with kSeed) over wordCount 32-bit
// little-endian words starting at bytes. Zero words yield kSeed.
std::uint32_t sectorCrc(const std::uint8_t* bytes, std::size_t wordCount);

// XORs byteCount / 4 words of src with the keystream into dst (src == dst is
// allowed). The keystream restarts for every call, so the same call
// descrambles. At most one sector is covered; longer input is refused.
bool scramble(const std::uint8_t* src, std::uint8_t* dst, std::size_t byteCount);

// Keystream word i (0-127) of a sector.
std::uint32_t keystreamWord(std::size_t index);

}  // namespace volkit::codec
