// The three kinds of sector that travel through a borrowed (lock) sector:
// handshakes (in the clear), requests and answers (scrambled, with a check
// word). Both the library and the emulated controller build and recognise
// them from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace volkit::wire {

inline constexpr std::size_t kSectorSize = 512;

// Request and answer sectors, before scrambling.
namespace frame {
inline constexpr std::size_t kVendor = 0;    // u32: the library's vendor word
inline constexpr std::size_t kSequence = 4;  // u32: echoed by the answer
inline constexpr std::size_t kZero = 8;      // always 0
inline constexpr std::size_t kClass = 9;
inline constexpr std::size_t kCode = 10;
inline constexpr std::size_t kStatus = 11;  // 0xFF in a request, 0 in a good answer
inline constexpr std::size_t kHeaderFlag = 12;
inline constexpr std::size_t kCheckWord = 508;  // CRC over words 0-126
inline constexpr std::uint8_t kRequestMark = 0xFF;
inline constexpr std::uint8_t kStatusOk = 0;
}  // namespace frame

// Handshake sectors: four kinds written in a fixed order turn a sector into
// the mailbox.
namespace handshake {
inline constexpr std::uint32_t kMagic = 0x530C4442u;
inline constexpr std::size_t kMagicAt = 0;
inline constexpr std::size_t kKindAt = 4;
inline constexpr std::size_t kPatternFrom = 16;  // byte i holds i up to kBalanceAt
inline constexpr std::size_t kBalanceAt = 504;   // makes the u32 sum of every other word 0
inline constexpr std::size_t kCheckWord = 508;
inline constexpr std::uint32_t kKindWords[4] = {0x5E2B7A19u, 0x13C48F62u, 0x7D90E4A5u, 0x2B6F1C38u};
// The order in which the kinds are written.
inline constexpr int kOrder[4] = {2, 3, 0, 1};
}  // namespace handshake

// Fills 512 bytes with the handshake sector of kind 0-3.
void buildHandshake(std::uint8_t* sector, int kind);
// Kind 0-3 of a well-formed handshake sector, else -1.
int handshakeKind(const std::uint8_t* sector);

// Descrambles sector into plain (always) and checks its check word and zero
// byte: true when it is a sealed frame of the protocol.
bool openFrame(const std::uint8_t* sector, std::uint8_t* plain);
// Sets the check word of a plain frame and scrambles it into sector.
void sealFrame(std::uint8_t* plain, std::uint8_t* sector);

// What a sector read from a lock sector is, as far as the protocol can tell.
enum class Footprint { None, Handshake, Request, Answer };
// Recognises the library's own traffic by its fixed marks: a handshake by
// its pattern and check word, a request by its check word and request mark
// (any vendor word), an answer by vendorWord and a known command.
Footprint footprintOf(const std::uint8_t* sector, std::uint32_t vendorWord);

}  // namespace volkit::wire
