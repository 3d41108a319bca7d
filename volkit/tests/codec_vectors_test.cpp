// Known answers for the sector codec: check word, keystream, handshake
// sectors, request sectors, controller answers and lock-sector choice.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "mem_drive.h"
#include "transport/lock_sector.h"
#include "transport/transport.h"
#include "wire/codec.h"
#include "wire/le.h"

using namespace volkit;
using namespace volkit::test;
using nlohmann::json;

namespace {

// Parses codec.json under VOLKIT_TEST_DATA once, on the first call, through a function-local
// static; every later call returns the same object, and a missing file throws from the first test
// that asks.
const json& vectors() {
    static const json j = [] {
        std::ifstream in(std::string(VOLKIT_TEST_DATA) + "/codec.json");
        if (!in) throw std::runtime_error("codec.json missing");
        return json::parse(in);
    }();
    return j;
}

// Vector words are hex strings; base 16 lets std::stoul take them with or without a 0x prefix, and
// it throws on text that is not hex.
std::uint32_t hexWord(const json& v) {
    return static_cast<std::uint32_t>(std::stoul(v.get<std::string>(), nullptr, 16));
}

// Sets g_SeqId to 1 and VendorID to its default on entry and again on exit, so the request and
// response vectors meet the same transport globals whatever ran before.
struct TransportState {
    TransportState() { reset(); }
    ~TransportState() { reset(); }
    static void reset() {
        g_SeqId = 1;
        VendorID = kDefaultVendorID;
    }
};

}  // namespace

TEST(CodecVectors, CheckWord) {
    for (const json& c : vectors()["crc"]) {
        std::vector<std::uint8_t> bytes;
        // Each word is stored little-endian, so sectorCrc reads back exactly the listed words;
        // bytes.size() / 4 is their count.
        for (const json& w : c["words"]) {
            std::uint8_t b[4];
            le::store32(b, hexWord(w));
            bytes.insert(bytes.end(), b, b + 4);
        }
        EXPECT_EQ(codec::sectorCrc(bytes.data(), bytes.size() / 4), hexWord(c["crc"])) << c.dump();
    }
}

TEST(CodecVectors, KeystreamAndScramble) {
    const json& ks = vectors()["keystream_first_16"];
    // The test relies on scrambling zeros giving the keystream itself: each output word is checked
    // against both keystreamWord and the vector.
    std::uint8_t zero[64] = {}, out[64];
    ASSERT_TRUE(codec::scramble(zero, out, 64));
    for (std::size_t i = 0; i < ks.size(); ++i) {
        EXPECT_EQ(codec::keystreamWord(i), hexWord(ks[i])) << i;
        EXPECT_EQ(le::load32(out + 4 * i), hexWord(ks[i])) << i;
    }
}

TEST(CodecVectors, HandshakeSectors) {
    for (int kind = 0; kind < 4; ++kind) {
        const auto expected = fromHex(vectors()["handshake"][std::to_string(kind)]);
        std::uint8_t s[512];
        buildHandshake(s, kind);
        EXPECT_EQ(std::vector<std::uint8_t>(s, s + 512), expected) << "kind " << kind;
        // Offset 504 holds the balance word, checked on its own as well as within the whole
        // sector.
        EXPECT_EQ(le::load32(s + 504),
                  hexWord(vectors()["handshake_balance_words"][std::to_string(kind)]));
    }
}

TEST(CodecVectors, RequestSectors) {
    TransportState state;
    for (const json& r : vectors()["requests"]) {
        // Command bytes are class, code, then the vector's parameters, in that order.
        std::vector<std::uint8_t> cmd = {r["class"].get<std::uint8_t>(),
                                         r["code"].get<std::uint8_t>()};
        const auto params = fromHex(r["params_hex"]);
        cmd.insert(cmd.end(), params.begin(), params.end());
        std::uint8_t sector[512];
        ASSERT_TRUE(buildRequest(r["seq"].get<std::uint32_t>(), sector, cmd.data(), cmd.size(),
                                 r["config_flag"].get<std::uint8_t>()));
        const Sector built(sector, sector + 512);
        const auto plain = fromHex(r["plain_hex"]);
        EXPECT_EQ(unscramble(built), plain) << r["name"];
        EXPECT_EQ(built, fromHex(r["scrambled_hex"])) << r["name"];
        // The plain frame's word at 508 is its check word, compared apart from the full sector.
        EXPECT_EQ(le::load32(plain.data() + 508), hexWord(r["check_word"])) << r["name"];
    }
}

TEST(CodecVectors, ResponsesDescramble) {
    TransportState state;
    for (const json& r : vectors()["responses"]) {
        MemDisk disk;
        // The scrambled answer sits at LBA 40 of an in-memory disk; readResponse must find it
        // there with the vector's sequence and command and return 0.
        disk.data[40] = fromHex(r["scrambled_hex"]);
        MemDrive drive(disk);
        const std::uint8_t cmd[2] = {r["class"].get<std::uint8_t>(), r["code"].get<std::uint8_t>()};
        std::uint8_t out[512];
        ASSERT_EQ(readResponse(drive, 40, r["seq"].get<std::uint32_t>(), cmd, 2, out, 512), 0)
            << r["name"];
        const Sector plain = unscramble(disk.sector(40));
        const std::size_t off = r["payload_offset"].get<std::size_t>();
        // out begins at payload_offset of the descrambled answer, so only its first 512 - off
        // bytes are compared.
        EXPECT_EQ(Sector(out, out + 512 - off), Sector(plain.begin() + off, plain.end()))
            << r["name"];
        // For class 1, code 1 two fixed payload fields are checked as well: the u16 at 494 and the
        // u32 at 160.
        if (r["class"] == 1 && r["code"] == 1) {
            EXPECT_EQ(le::load16(out + 494), 10);
            EXPECT_EQ(le::load32(out + 160), 7u);
        }
    }
}

TEST(CodecVectors, LockSectors) {
    for (const json& v : vectors()["lock_sectors"]) {
        MemDisk disk;
        // Only the nonzero sectors among the first 34 are set from the vector; the others are left
        // unset in disk.data.
        disk.sectors = 4096;
        for (auto& [lba, hex] : v["first_34_sectors_nonzero"].items())
            disk.data[std::stoull(lba)] = fromHex(hex);
        MemDrive drive(disk);
        EXPECT_EQ(findLockSector(drive), v["lock_sector"].get<std::uint32_t>()) << v["name"];
        // The disk's write counter must stay zero through findLockSector.
        EXPECT_EQ(disk.writes, 0) << "choosing a lock sector writes nothing";
    }
}
