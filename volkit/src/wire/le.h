// Little-endian loads and stores on byte buffers. Wire data is read only
// through these, never by casting a buffer to a wider type. The library and
// the emulator share them, so both sides agree on every byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace volkit::le {

constexpr std::uint16_t load16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr std::uint64_t load64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(load32(p)) |
           (static_cast<std::uint64_t>(load32(p + 4)) << 32);
}
constexpr void store16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void store32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Whether width bytes from off lie inside a buffer of size bytes; written
// so that no sum can wrap.
constexpr bool fits(std::size_t off, std::size_t width, std::size_t size) {
    return width <= size && off <= size - width;
}

// Bounds-checked forms for buffers whose size is only known at run time:
// an offset past the end reads as zero and writes nothing.
inline std::uint8_t u8(std::span<const std::uint8_t> b, std::size_t off) {
    return fits(off, 1, b.size()) ? b[off] : 0;
}
inline std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t off) {
    return fits(off, 2, b.size()) ? load16(b.data() + off) : 0;
}
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t off) {
    return fits(off, 4, b.size()) ? load32(b.data() + off) : 0;
}
inline std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t off) {
    return fits(off, 8, b.size()) ? load64(b.data() + off) : 0;
}

}  // namespace volkit::le
