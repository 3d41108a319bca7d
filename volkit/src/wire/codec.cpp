#include "wire/codec.h"

#include <array>

#include "wire/le.h"

namespace volkit::codec {
namespace {

constexpr std::uint32_t step(std::uint32_t reg) {
    return (reg & 0x80000000u) ? (reg << 1) ^ kPolynomial : reg << 1;
}

// Table k advances a byte through k further zero bytes, so a whole word is
// folded in with four lookups instead of four dependent steps.
constexpr std::array<std::array<std::uint32_t, 256>, 4> makeCrcTables() {
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t reg = i << 24;
        for (int b = 0; b < 8; ++b) reg = step(reg);
        t[0][i] = reg;
    }
    for (int k = 1; k < 4; ++k)
        for (std::uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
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
        for (int s = 0; s < 32; ++s) state = step(state);
    }
    return ks;
}

constexpr auto kCrcTables = makeCrcTables();
constexpr auto kKeystream = makeKeystream();

}  // namespace

std::uint32_t sectorCrc(const std::uint8_t* bytes, std::size_t wordCount) {
    // Each word enters most significant byte first, which is its value.
    std::uint32_t reg = kSeed;
    for (std::size_t w = 0; w < wordCount; ++w) {
        const std::uint32_t x = reg ^ le::load32(bytes + 4 * w);
        reg = kCrcTables[3][x >> 24] ^ kCrcTables[2][(x >> 16) & 0xFF] ^
              kCrcTables[1][(x >> 8) & 0xFF] ^ kCrcTables[0][x & 0xFF];
    }
    return reg;
}

bool scramble(const std::uint8_t* src, std::uint8_t* dst, std::size_t byteCount) {
    const std::size_t words = byteCount / 4;
    if (words > kSectorWords) return false;
    for (std::size_t w = 0; w < words; ++w)
        le::store32(dst + 4 * w, le::load32(src + 4 * w) ^ kKeystream[w]);
    return true;
}

std::uint32_t keystreamWord(std::size_t index) {
    return index < kSectorWords ? kKeystream[index] : 0;
}

}  // namespace volkit::codec
