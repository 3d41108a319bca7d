// Little-endian loads and stores and ATA-ordered text for the records the
// controller builds. Every access is bounds checked against a span, so a
// field that does not fit is a programming error caught at once; the byte
// order itself is the library's own (wire/le.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "wire/le.h"

namespace emu::bytes {

inline void need(std::span<const std::uint8_t> b, std::size_t off, std::size_t n) {
    if (!volkit::le::fits(off, n, b.size())) throw std::out_of_range("record field out of range");
}

inline std::uint8_t get8(std::span<const std::uint8_t> b, std::size_t off) {
    need(b, off, 1);
    return b[off];
}
inline std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t off) {
    need(b, off, 2);
    return volkit::le::load16(b.data() + off);
}
inline std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t off) {
    need(b, off, 4);
    return volkit::le::load32(b.data() + off);
}
inline void put8(std::span<std::uint8_t> b, std::size_t off, std::uint8_t v) {
    need(b, off, 1);
    b[off] = v;
}
inline void put16(std::span<std::uint8_t> b, std::size_t off, std::uint16_t v) {
    need(b, off, 2);
    volkit::le::store16(b.data() + off, v);
}
inline void put32(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v) {
    need(b, off, 4);
    volkit::le::store32(b.data() + off, v);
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
