// The sector formats of the mailbox as the controller sees them: handshake
// sectors (in the clear), request sectors (scrambled, with a check word) and
// the answers it writes back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "wire/mailbox_sector.h"

namespace emu::wire {

inline constexpr std::size_t kSector = 512;
using Sector = std::array<std::uint8_t, kSector>;

// The order in which the handshake's kinds turn a sector into a mailbox (the
// handshake's layout is the library's own).
inline constexpr std::array<int, 4> kHandshakeOrder = {
    volkit::wire::handshake::kOrder[0], volkit::wire::handshake::kOrder[1],
    volkit::wire::handshake::kOrder[2], volkit::wire::handshake::kOrder[3]};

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

// The library's command table decides which commands the controller knows.
bool knownCommand(std::uint8_t cls, std::uint8_t code);
// Where an answer's payload starts: 16 or 12.
std::size_t payloadOffset(std::uint8_t cls, std::uint8_t code);

// The scrambled answer sector.
Sector buildAnswer(std::uint32_t vendor, std::uint32_t seq, std::uint8_t cls, std::uint8_t code,
                   std::uint8_t status, std::span<const std::uint8_t> payload);

}  // namespace emu::wire
