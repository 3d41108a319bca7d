/*
 * Builds and reads the 512-byte sectors that controller tests exchange. makeResponse lays out a
 * plain response and scrambles it, unscramble runs a captured sector through the same
 * codec::scramble call, and fromHex turns text into payload bytes.
 */
#include "mem_drive.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "transport/transport.h"
#include "wire/codec.h"
#include "wire/le.h"

namespace volkit::test {

MemDiskSerial::MemDiskSerial() {
    // Static and atomic, so every construction in any thread draws a value of its own, starting at
    // 1.
    static std::atomic<std::uint64_t> next{1};
    value = next++;
}

Sector makeResponse(std::uint32_t seq, std::uint8_t cls, std::uint8_t code, std::uint8_t status,
                    const std::vector<std::uint8_t>& payload) {
    Sector plain(512, 0);
    le::store32(plain.data(), VendorID);
    le::store32(plain.data() + 4, seq);
    plain[9] = cls;
    plain[10] = code;
    plain[11] = status;
    const std::size_t off = payloadOffset(cls, code);
    // Payload bytes that would land past byte 511 are dropped.
    for (std::size_t i = 0; i < payload.size() && off + i < 512; ++i) plain[off + i] = payload[i];
    Sector out(512);
    codec::scramble(plain.data(), out.data(), 512);
    return out;
}

Sector unscramble(const Sector& s) {
    Sector out(512);
    codec::scramble(s.data(), out.data(), 512);
    return out;
}

std::vector<std::uint8_t> fromHex(const std::string& hex) {
    if (hex.size() % 2) throw std::invalid_argument("odd hex length");
    std::vector<std::uint8_t> out(hex.size() / 2);
    // Each pair is parsed in base 16: "0aFF" gives {0x0A, 0xFF}.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

}  // namespace volkit::test
