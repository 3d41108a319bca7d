// The sector formats of the mailbox as the controller sees them: handshake
// sectors (in the clear), request sectors (scrambled, with a check word) and
// the answers it writes back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace emu::wire {

inline constexpr std::size_t kSector = 512;
using Sector = std::array<std::uint8_t, kSector>;

inline constexpr std::uint32_t kHandshakeMagic = 0x530C4442u;
// Kind words of handshake kinds 0-3.
inline constexpr std::array<std::uint32_t, 4> kHandshakeKinds = {0x5E2B7A19u, 0x13C48F62u,
                                                                 0x7D90E4A5u, 0x2B6F1C38u};
// The order in which the kinds turn a sector into a mailbox.
inline constexpr std::array<int, 4> kHandshakeOrder = {2, 3, 0, 1};

// Kind 0-3 of a well-formed handshake sector, else -1.
int handshakeKind(std::span<const std::uint8_t, kSector> s);

// A request whose frame is well formed: check word right, byte 8 zero,
// byte 11 0xFF. The vendor word and the command are judged by the caller.
struct Request {
    std::uint32_t vendor = 0;
    std::uint32_t seq = 0;
    std::uint8_t cls = 0;
    std::uint8_t code = 0;
    Sector plain{};  // the descrambled sector

    // Byte at a request offset (header bytes 12-15, parameters from 12 or 16).
    std::span<const std::uint8_t> at(std::size_t off, std::size_t n) const;
};

std::optional<Request> parseRequest(std::span<const std::uint8_t, kSector> s);

bool knownCommand(std::uint8_t cls, std::uint8_t code);
// Where an answer's payload starts: 16 or 12.
std::size_t payloadOffset(std::uint8_t cls, std::uint8_t code);

// The scrambled answer sector.
Sector buildAnswer(std::uint32_t vendor, std::uint32_t seq, std::uint8_t cls, std::uint8_t code,
                   std::uint8_t status, std::span<const std::uint8_t> payload);

}  // namespace emu::wire
