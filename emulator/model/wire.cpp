/*
 * Adapts the library's mailbox framing to the controller side. parseRequest descrambles and checks
 * a request sector, then lifts out the vendor, sequence, class and code. buildAnswer lays a header
 * and payload into a plain sector at the command's payload offset, adds a check word when there is
 * room, and scrambles the result. Command lookup and payload offsets come from the library's
 * table.
 */
#include "wire.h"

#include <algorithm>

#include "bytes.h"
#include "wire/codec.h"
#include "wire/command_table.h"
#include "wire/mailbox_sector.h"

namespace emu::wire {
namespace {
constexpr std::size_t kCheckWord = volkit::wire::frame::kCheckWord;
}

int handshakeKind(std::span<const std::uint8_t, kSector> s) {
    return volkit::wire::handshakeKind(s.data());
}

std::span<const std::uint8_t> Request::at(std::size_t off, std::size_t n) const {
    bytes::need(plain, off, n);
    return std::span<const std::uint8_t>(plain).subspan(off, n);
}

std::optional<Request> parseRequest(std::span<const std::uint8_t, kSector> s) {
    namespace f = volkit::wire::frame;
    Request r;
    // Anything openFrame rejects, or whose status byte is not the request mark, yields no request.
    if (!volkit::wire::openFrame(s.data(), r.plain.data()) ||
        r.plain[f::kStatus] != f::kRequestMark)
        return std::nullopt;
    r.vendor = bytes::get32(r.plain, f::kVendor);
    r.seq = bytes::get32(r.plain, f::kSequence);
    r.cls = r.plain[f::kClass];
    r.code = r.plain[f::kCode];
    return r;
}

bool knownCommand(std::uint8_t cls, std::uint8_t code) {
    return volkit::wire::findCommand(cls, code) != nullptr;
}

std::size_t payloadOffset(std::uint8_t cls, std::uint8_t code) {
    return volkit::wire::payloadOffset(cls, code);
}

Sector buildAnswer(std::uint32_t vendor, std::uint32_t seq, std::uint8_t cls, std::uint8_t code,
                   std::uint8_t status, std::span<const std::uint8_t> payload) {
    namespace f = volkit::wire::frame;
    Sector plain{};
    bytes::put32(plain, f::kVendor, vendor);
    bytes::put32(plain, f::kSequence, seq);
    plain[f::kClass] = cls;
    plain[f::kCode] = code;
    plain[f::kStatus] = status;
    const std::size_t off = payloadOffset(cls, code);
    // Payload beyond the sector is cut, so at offset 16 at most 496 bytes are copied.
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
