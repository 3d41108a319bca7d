#include "wire.h"

#include <algorithm>

#include "bytes.h"
#include "wire/codec.h"

namespace emu::wire {
namespace {
constexpr std::size_t kCheckWord = 508;
}

int handshakeKind(std::span<const std::uint8_t, kSector> s) {
    if (bytes::get32(s, 0) != kHandshakeMagic) return -1;
    int kind = -1;
    for (int k = 0; k < 4; ++k)
        if (bytes::get32(s, 4) == kHandshakeKinds[static_cast<std::size_t>(k)]) kind = k;
    if (kind < 0) return -1;
    for (std::size_t i = 8; i < 16; ++i)
        if (s[i] != 0) return -1;
    for (std::size_t i = 16; i < 504; ++i)
        if (s[i] != static_cast<std::uint8_t>(i)) return -1;
    std::uint32_t sum = 0;
    for (std::size_t off = 0; off <= 504; off += 8) sum += bytes::get32(s, off);
    if (sum != 0) return -1;
    if (volkit::codec::sectorCrc(s.data(), kCheckWord / 4) != bytes::get32(s, kCheckWord))
        return -1;
    return kind;
}

std::span<const std::uint8_t> Request::at(std::size_t off, std::size_t n) const {
    bytes::need(plain, off, n);
    return std::span<const std::uint8_t>(plain).subspan(off, n);
}

std::optional<Request> parseRequest(std::span<const std::uint8_t, kSector> s) {
    Request r;
    volkit::codec::scramble(s.data(), r.plain.data(), kSector);
    if (volkit::codec::sectorCrc(r.plain.data(), kCheckWord / 4) !=
        bytes::get32(r.plain, kCheckWord))
        return std::nullopt;
    if (r.plain[8] != 0 || r.plain[11] != 0xFF) return std::nullopt;
    r.vendor = bytes::get32(r.plain, 0);
    r.seq = bytes::get32(r.plain, 4);
    r.cls = r.plain[9];
    r.code = r.plain[10];
    return r;
}

bool knownCommand(std::uint8_t cls, std::uint8_t code) {
    switch (cls) {
        case 1:
            return code >= 1 && code <= 6;
        case 2:
            return code == 1 || code == 2 || code == 3 || code == 4 || code == 6;
        case 3:
            return code == 1 || code == 2 || code == 4 || code == 6;
        case 4:
            return code == 1 || code == 4;
        default:
            return false;
    }
}

std::size_t payloadOffset(std::uint8_t cls, std::uint8_t code) {
    const int c = cls * 16 + code;
    switch (c) {
        case 0x21:
        case 0x31:
        case 0x41:
        case 0x23:
        case 0x26:
        case 0x44:
            return 16;
        default:
            return 12;
    }
}

Sector buildAnswer(std::uint32_t vendor, std::uint32_t seq, std::uint8_t cls, std::uint8_t code,
                   std::uint8_t status, std::span<const std::uint8_t> payload) {
    Sector plain{};
    bytes::put32(plain, 0, vendor);
    bytes::put32(plain, 4, seq);
    plain[9] = cls;
    plain[10] = code;
    plain[11] = status;
    const std::size_t off = payloadOffset(cls, code);
    const std::size_t n = std::min(payload.size(), kSector - off);
    std::copy_n(payload.begin(), n, plain.begin() + static_cast<std::ptrdiff_t>(off));
    // A check word over the first 127 words, as on requests; the library does not examine it.
    if (off + n <= kCheckWord)
        bytes::put32(plain, kCheckWord, volkit::codec::sectorCrc(plain.data(), kCheckWord / 4));
    Sector out{};
    volkit::codec::scramble(plain.data(), out.data(), kSector);
    return out;
}

}  // namespace emu::wire
