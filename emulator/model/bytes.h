// Little-endian loads and stores and ATA-ordered text for the records the
// controller builds. Every access is bounds checked against a span, so a
// field that does not fit is a programming error caught at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace emu::bytes {

inline void need(std::span<const std::uint8_t> b, std::size_t off, std::size_t n) {
    if (off > b.size() || n > b.size() - off) throw std::out_of_range("record field out of range");
}

inline std::uint8_t get8(std::span<const std::uint8_t> b, std::size_t off) {
    need(b, off, 1);
    return b[off];
}
inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t off) {
    need(b, off, 2);
    return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t off) {
    need(b, off, 4);
    return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
           (static_cast<std::uint32_t>(b[off + 2]) << 16) |
           (static_cast<std::uint32_t>(b[off + 3]) << 24);
}
inline void put8(std::span<std::uint8_t> b, std::size_t off, std::uint8_t v) {
    need(b, off, 1);
    b[off] = v;
}
inline void put16(std::span<std::uint8_t> b, std::size_t off, std::uint16_t v) {
    need(b, off, 2);
    b[off] = static_cast<std::uint8_t>(v);
    b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v) {
    need(b, off, 4);
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void putBytes(std::span<std::uint8_t> b, std::size_t off, std::span<const std::uint8_t> v) {
    need(b, off, v.size());
    for (std::size_t i = 0; i < v.size(); ++i) b[off + i] = v[i];
}

// Text as a disk reports it in its identify data: blank padded to n bytes
// (n even) with the two characters of every 16-bit word exchanged.
inline void putAta(std::span<std::uint8_t> b, std::size_t off, std::size_t n, std::string_view s) {
    need(b, off, n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t src = i ^ 1;  // exchange within each pair
        b[off + i] = static_cast<std::uint8_t>(src < s.size() ? s[src] : ' ');
    }
}

// Plain NUL-padded text, as callers hand names in.
inline std::string getText(std::span<const std::uint8_t> b, std::size_t off, std::size_t n) {
    need(b, off, n);
    std::string s;
    for (std::size_t i = 0; i < n && b[off + i] != 0; ++i)
        s.push_back(static_cast<char>(b[off + i]));
    return s;
}
inline void putText(std::span<std::uint8_t> b, std::size_t off, std::size_t n, std::string_view s) {
    need(b, off, n);
    for (std::size_t i = 0; i < n; ++i)
        b[off + i] = static_cast<std::uint8_t>(i < s.size() ? s[i] : 0);
}

}  // namespace emu::bytes
