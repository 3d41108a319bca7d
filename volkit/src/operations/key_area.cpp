/*
 * Reads and writes the controller's encryption-key record through its key area, inside a held
 * controller conversation. A CRC table is built at compile time from the codec polynomial.
 * keyRecordCrc runs that table over a record from its last byte down to the option byte, so the
 * checksum field does not cover itself. Reading fetches only the copy at offset 0, then reports
 * whether it is present and whole, its mode, and whether its vendor word matches. Writing builds
 * and seals two copies, one at offset 0 and one at offset 64, and stops at the first one that
 * fails.
 */
#include "operations/key_area.h"

#include <array>
#include <cstring>

#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "volkit.h"
#include "wire/codec.h"
#include "wire/le.h"

namespace volkit {
namespace {

// Table for an MSB-first CRC: entry i is i placed in the top byte, then run through eight shift
// steps. Entry 0 stays 0.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        // When the top bit is set before the shift, the polynomial is XORed in after it. Otherwise
        // the value is only shifted.
        for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ codec::kPolynomial : r << 1;
        t[i] = r;
    }
    return t;
}
constexpr auto kCrcTable = makeCrcTable();

constexpr std::uint8_t kKeyDirectionRead = 0;
constexpr std::uint8_t kKeyDirectionWrite = 1;
// Byte offsets of the two copies in the key area. Each record is kKeyRecordSize bytes, so the
// copies sit back to back.
constexpr std::uint8_t kCopyOffset[2] = {0, 64};

}  // namespace

// The loop visits i = kKeyRecordSize-1 down to kOpt inclusive, so bytes 0-3 (the stored CRC) never
// feed the sum. Writing the CRC into the record therefore does not change it.
std::uint32_t keyRecordCrc(const std::uint8_t (&record)[kKeyRecordSize]) {
    std::uint32_t r = codec::kSeed;
    for (std::size_t i = kKeyRecordSize; i-- > keyrec::kOpt;)
        r = (r << 8) ^ kCrcTable[(r >> 24) ^ record[i]];
    return r;
}

}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _ReadAESKeyInfo_(uint8_t ctrlIndex, AesKeyInfo* key) {
    // A bad index or a null output returns 0 and touches nothing. After this check the output is
    // zeroed, so a failed read leaves it all zero.
    if (ctrlIndex >= kMaxControllers || !key) return 0;
    std::memset(key, 0, sizeof *key);
    return withController(ctrlIndex, {.operation = "ReadAESKeyInfo", .floor = kLockFloor},
                          [&](const Conversation& c) {
                              sleepMs(1);
                              std::uint8_t rec[kKeyRecordSize] = {};
                              // Only the first copy is read. The copy at offset 64 is never
                              // consulted here.
                              if (!accessKeyArea(c, kKeyDirectionRead, kCopyOffset[0], rec)) {
                                  trace("@@@@@ReadAESKeyInfo exit (fail)\n");
                                  return 0;
                              }
                              trace("@@@@@ReadAESKeyInfo ##0\n");
                              const std::uint32_t crc = keyRecordCrc(rec);
                              const std::uint32_t stored = le::load32(rec + keyrec::kCrc);
                              const std::uint8_t opt = rec[keyrec::kOpt];
                              const std::uint32_t pid = le::load32(rec + keyrec::kPid);
                              AesKeyInfo out{};
                              // Both the present bit and a matching CRC are needed. An all-zero
                              // record has no present bit and reads as not valid.
                              out.Valid = (opt & keyrec::kPresent) && crc == stored ? 1 : 0;
                              // KeyMode is 1 only when the kModeOne bit is set. Any other option
                              // byte gives 2, even for a record that is not valid.
                              out.KeyMode = (opt & keyrec::kModeOne) ? 1 : 2;
                              // Compared with the global VendorID word that _SetVendorID_ sets.
                              out.VendorMatch = pid == VendorID ? 1 : 0;
                              std::memcpy(out.Key, rec + keyrec::kKey, sizeof out.Key);
                              std::memcpy(key, &out, sizeof out);
                              trace("stAes.Opt = 0x%X\n", opt);
                              trace("stAes.Pid = 0x%lX\n", static_cast<unsigned long>(pid));
                              trace("g_VendorID = 0x%X\n", VendorID);
                              trace("stAes.Crc = 0x%lX\n", static_cast<unsigned long>(stored));
                              trace("crc32     = 0x%lX\n", static_cast<unsigned long>(crc));
                              // 1 means the key area was read, not that the key is valid. The
                              // caller must check Valid.
                              return 1;
                          });
}

extern "C" VOLKIT_API int _WriteAESKeyInfo_(uint8_t ctrlIndex, const AesKeyInfo* key) {
    if (ctrlIndex >= kMaxControllers || !key) return 0;
    const int result = withController(
        ctrlIndex, {.operation = "WriteAESKeyInfo", .floor = kLockFloor},
        [&](const Conversation& c) {
            // Copy 0 goes to offset 0 and copy 1 to offset 64. Their option bytes differ in
            // kSecondCopy, so each copy gets its own CRC.
            for (int copy = 0; copy < 2; ++copy) {
                std::uint8_t rec[kKeyRecordSize] = {};
                // Present and written are always set. Only KeyMode 1 sets kModeOne, so any other
                // KeyMode reads back as mode 2.
                std::uint8_t opt = keyrec::kPresent | keyrec::kWritten;
                if (copy == 1) opt |= keyrec::kSecondCopy;
                if (key->KeyMode == 1) opt |= keyrec::kModeOne;
                rec[keyrec::kOpt] = opt;
                le::store32(rec + keyrec::kPid, VendorID);
                std::memcpy(rec + keyrec::kKey, key->Key, sizeof key->Key);
                // Sealed with its checksum, so that a reader can tell the
                // record is whole.
                le::store32(rec + keyrec::kCrc, keyRecordCrc(rec));
                // If copy 0 fails, copy 1 is never attempted. If copy 1 fails, copy 0 has already
                // been rewritten.
                const int ok = accessKeyArea(c, kKeyDirectionWrite, kCopyOffset[copy], rec);
                // The pause follows every access, including a failed one, before the result is
                // checked.
                sleepMs(1);
                if (!ok) return 0;
            }
            return 1;
        });
    trace("#####WriteAESKeyInfo exit (%d)\n", result);
    return result;
}
