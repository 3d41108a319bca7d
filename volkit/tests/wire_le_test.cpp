// The little-endian helpers both sides of the mailbox share: byte order, the
// bounds rule, and the emulator's throwing forms built on them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>

#include "bytes.h"
#include "wire/le.h"

using namespace volkit;

namespace {

constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();

TEST(LittleEndian, LeastSignificantByteFirst) {
    std::array<std::uint8_t, 8> b{};
    le::store32(b.data(), 0x12345678u);
    EXPECT_EQ(b, (std::array<std::uint8_t, 8>{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}));
    le::store16(b.data() + 4, 0xA1B2);
    EXPECT_EQ(b[4], 0xB2);
    EXPECT_EQ(b[5], 0xA1);
    EXPECT_EQ(le::load16(b.data() + 1), 0x3456);
    EXPECT_EQ(le::load32(b.data() + 1), 0xB2123456u);
    EXPECT_EQ(le::load64(b.data()), 0x0000A1B212345678ull);
    // The top bit of every byte survives the widening.
    const std::array<std::uint8_t, 4> high{0xFF, 0x80, 0xFE, 0x81};
    EXPECT_EQ(le::load32(high.data()), 0x81FE80FFu);
    EXPECT_EQ(le::load16(high.data() + 2), 0x81FE);
}

TEST(LittleEndian, FieldFitsItsBuffer) {
    struct Case {
        const char* what;
        std::size_t off, width, size;
        bool fits;
    } cases[] = {
        {"last whole field", 6, 2, 8, true},
        {"one byte past the end", 7, 2, 8, false},
        {"field as wide as the buffer", 0, 8, 8, true},
        {"field wider than the buffer", 0, 9, 8, false},
        {"empty field at the end", 8, 0, 8, true},
        {"offset that would wrap the sum", kHuge, 2, 8, false},
        {"width that would wrap the sum", 2, kHuge, 8, false},
        {"empty buffer", 0, 1, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(le::fits(c.off, c.width, c.size), c.fits) << c.what;
}

TEST(LittleEndian, BoundedLoadsReadZeroPastTheEnd) {
    const std::array<std::uint8_t, 8> b{1, 2, 3, 4, 5, 6, 7, 8};
    const std::span<const std::uint8_t> s(b);
    EXPECT_EQ(le::u8(s, 7), 8);
    EXPECT_EQ(le::u8(s, 8), 0);
    EXPECT_EQ(le::u16(s, 6), 0x0807);
    EXPECT_EQ(le::u16(s, 7), 0);
    EXPECT_EQ(le::u32(s, 4), 0x08070605u);
    EXPECT_EQ(le::u32(s, 5), 0u);
    EXPECT_EQ(le::u64(s, 0), 0x0807060504030201ull);
    EXPECT_EQ(le::u64(s, 1), 0u);
    EXPECT_EQ(le::u32(s, kHuge - 1), 0u) << "no wrap back into the buffer";
}

// The emulator's forms take their byte order from the library's and throw
// where the library's read zero: a record field that does not fit is a
// fault in the emulator, never data.
TEST(EmulatorBytes, SameOrderAndThrowOnAFieldThatDoesNotFit) {
    std::array<std::uint8_t, 8> b{};
    emu::bytes::put32(b, 4, 0xCAFEF00Du);
    emu::bytes::put16(b, 0, 0xBEEF);
    EXPECT_EQ(le::load32(b.data() + 4), 0xCAFEF00Du);
    EXPECT_EQ(le::load16(b.data()), 0xBEEF);
    EXPECT_EQ(emu::bytes::get32(b, 4), 0xCAFEF00Du);
    EXPECT_EQ(emu::bytes::get16(b, 0), 0xBEEF);

    const auto before = b;
    EXPECT_THROW(emu::bytes::put32(b, 5, 1), std::out_of_range);
    EXPECT_THROW(emu::bytes::put16(b, 7, 1), std::out_of_range);
    EXPECT_THROW(emu::bytes::put8(b, 8, 1), std::out_of_range);
    EXPECT_THROW(emu::bytes::put32(b, kHuge - 1, 1), std::out_of_range);
    EXPECT_EQ(b, before) << "a refused store writes nothing";
    EXPECT_THROW(emu::bytes::get32(b, 5), std::out_of_range);
    EXPECT_THROW(emu::bytes::get16(b, kHuge), std::out_of_range);
}

}  // namespace
