/*
 * Builds two tables at compile time from one shift-register step: a byte-at-a-time CRC table and
 * one sector's keystream. It then uses them for a word-oriented checksum and an XOR scrambler. The
 * checksum and the keystream both start from kSeed and use kPolynomial, so changing either
 * constant changes both outputs. Both entry points work in whole 32-bit words.
 */
#include "codec.h"

#include <array>

namespace volkit::codec {
namespace {

constexpr std::uint32_t step(std::uint32_t reg) {
    // Shifts left one bit and folds in the polynomial when the bit shifted out was set, which is a
    // most-significant-bit-first register step.
    return (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : reg << 1;
}

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // With byte i placed in the top byte and stepped eight times, each entry lets sectorCrc
        // advance eight bits with one lookup.
        std::uint32_t reg = i << 24;
        for (int b = 0; b < 8; ++b) reg = step(reg);
        table[i] = reg;
    }
    return table;
}

// Keystream bit j is state bit kPermutation[j].
constexpr std::array<int, 32> kPermutation = {11, 31, 13, 21, 7,  16, 0,  19, 4,  26, 6,
                                              15, 24, 2,  14, 28, 12, 5,  20, 10, 22, 1,
                                              17, 9,  29, 3,  25, 8,  18, 23, 30, 27};

// The keystream does not depend on the data, so one sector's worth is
// computed once at compile time and scrambling is a plain XOR.
constexpr std::array<std::uint32_t, kSectorWords> makeKeystream() {
    std::array<std::uint32_t, kSectorWords> ks{};
    std::uint32_t state = kSeed;
    for (std::size_t w = 0; w < kSectorWords; ++w) {
        std::uint32_t k = 0;
        for (int j = 0; j < 32; ++j) k |= ((state >> kPermutation[j]) & 1u) << j;
        ks[w] = k;
        // Stepping 32 times between words means each output word is drawn from state bits not yet
        // used.
        for (int s = 0; s < 32; ++s) state = step(state);
    }
    return ks;
}

constexpr auto kCrcTable = makeCrcTable();
constexpr auto kKeystream = makeKeystream();

}  // namespace

std::uint32_t sectorCrc(const std::uint8_t* bytes, std::size_t wordCount) {
    std::uint32_t reg = kSeed;
    for (std::size_t w = 0; w < wordCount; ++w) {
        const std::uint8_t* p = bytes + 4 * w;
        // p[3] is fed first, so each word is read as little-endian and hashed most significant
        // byte first; there is no final XOR, and a wordCount of 0 returns kSeed.
        for (int b = 3; b >= 0; --b) reg = (reg << 8) ^ kCrcTable[(reg >> 24) ^ p[b]];
    }
    return reg;
}

bool scramble(const std::uint8_t* src, std::uint8_t* dst, std::size_t byteCount) {
    const std::size_t words = byteCount / 4;
    // More than one sector is refused before any byte is written; the byteCount % 4 trailing bytes
    // are never written.
    if (words > kSectorWords) return false;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint32_t k = kKeystream[w];
        // Byte b takes keystream bits 8b to 8b+7, so the low byte goes to the lowest address.
        for (int b = 0; b < 4; ++b)
            dst[4 * w + b] = static_cast<std::uint8_t>(src[4 * w + b] ^ (k >> (8 * b)));
    }
    return true;
}

std::uint32_t keystreamWord(std::size_t index) {
    // An index past the sector yields 0, which as an XOR key leaves data unchanged.
    return index < kSectorWords ? kKeystream[index] : 0;
}

}  // namespace volkit::codec
