// Tables that lie or sit where the rules do not expect them: whatever the
// lock sector rules pick must lie in no partition and no used entry sector,
// and a whole discovery pass must write nowhere else either.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "drive_files.h"
#include "mem_drive.h"
#include "partition_tables.h"
#include "records/tables.h"
#include "transport/gpt_layout.h"
#include "transport/lock_sector.h"
#include "transport/trace.h"
#include "volkit.h"
#include "wire/le.h"

using namespace volkit;
using namespace volkit::test;
namespace fs = std::filesystem;

namespace {

// A MemDrive that reports another logical sector size.
class SizedDrive final : public Drive {
public:
    // Forwards all I/O to a MemDrive over the same disk, so reads and writes are still counted on
    // the MemDisk; only the reported sector size differs.
    SizedDrive(MemDisk& disk, std::uint32_t sectorSize) : inner_(disk), size_(sectorSize) {}
    bool read(std::uint64_t off, void* buf, std::size_t n) override {
        return inner_.read(off, buf, n);
    }
    bool write(std::uint64_t off, const void* buf, std::size_t n) override {
        return inner_.write(off, buf, n);
    }
    int lastError() const override { return inner_.lastError(); }
    std::string identity() const override { return inner_.identity(); }
    std::uint32_t logicalSectorSize() const override { return size_; }

private:
    MemDrive inner_;
    std::uint32_t size_;
};

// The one disk behind drive number 0 for the life of the object.
class OneDiskBackend final : public DriveBackend {
public:
    // Installs itself as the global backend for its lifetime, and the destructor clears it again.
    // Copying is deleted so that exactly one object clears the backend it installed.
    OneDiskBackend(MemDisk& disk, std::uint32_t sectorSize) : disk_(disk), size_(sectorSize) {
        setDriveBackend(this);
    }
    ~OneDiskBackend() override { setDriveBackend(nullptr); }
    OneDiskBackend(const OneDiskBackend&) = delete;
    OneDiskBackend& operator=(const OneDiskBackend&) = delete;
    DrivePtr open(int n) override {
        // Only drive 0 opens; every other number gives nullptr, so discovery sees exactly one
        // disk.
        return n == 0 ? std::make_unique<SizedDrive>(disk_, size_) : nullptr;
    }

private:
    MemDisk& disk_;
    std::uint32_t size_;
};

// Kept copies of borrowed sectors go to a folder of the test's own.
class StateFolder {
    test::TempDir dir_;
    // Built from dir_.path, which works only because dir_ is declared first; the variable is
    // restored when the object goes away.
    test::EnvVar env_{"VOLKIT_STATE_DIR", dir_.path.string()};
};

using Used = std::vector<LbaRange>;

// Gives back-to-back 10-sector partitions; for example, packedFrom(34, 3) gives 34-43, 44-53 and
// 54-63.
std::vector<GptPart> packedFrom(std::uint64_t start, std::size_t count) {
    std::vector<GptPart> parts;
    for (std::uint64_t k = 0; k < count; ++k) parts.push_back({start + 10 * k, start + 10 * k + 9});
    return parts;
}

// A table whose header or array is changed after the tool sealed it.
Used gptThen(MemDisk& d, const GptLayout& g, const std::function<void(MemDisk&)>& change) {
    // The used ranges come from the table as it was sealed, so the pick is still checked against
    // what the table really describes after the change breaks it.
    Used used = writeGpt(d, g);
    change(d);
    return used;
}

// First usable LBA 34, entry array at LBA 2, and 128 entries of 128 bytes, which fill 32 sectors
// (LBA 2-33), plus one partition from 2048 to 4095.
const GptLayout kPlainGpt{34, 2, 128, 128, {{2048, 4095}}};

// A partition-map entry from block 1 for the given number of blocks; map(63) spans blocks 1-63 and
// so covers 62.
ApplePart map(std::uint32_t blocks) { return {"Apple_partition_map", 1, blocks}; }

struct Hostile {
    const char* name;
    std::function<Used(MemDisk&)> build;
    std::uint32_t expected;     // 0: refused
    const char* why = nullptr;  // the refusal's trace line
    std::uint32_t sectorSize = 512;
};

const std::vector<Hostile>& hostileLayouts() {
    static const std::vector<Hostile> cases = {
        // Apple partition maps.
        {"Apple: an HFS partition from block 3 covers block 62",
         [](MemDisk& d) {
             // The partition starts at block 3 and is 1000 blocks long, so it ends at 1002 and
             // covers block 62.
             return writeAppleMap(d, {512, {}, {map(2), {"Apple_HFS", 3, 1000}}});
         },
         0, "No lock sector: Apple partition 2 covers block 62\n"},
        {"Apple: an HFS partition from block 3 ends before block 62",
         [](MemDisk& d) {
             return writeAppleMap(d, {512, {}, {map(2), {"Apple_HFS", 3, 50}}});
         },
         62},
        {"Apple: only the map and free space cover block 62",
         [](MemDisk& d) {
             // The map covers block 62, but only its four entries (blocks 1-4) are in use, so
             // block 62 may still be picked.
             return writeAppleMap(d, {512,
                                      {},
                                      {map(63),
                                       {"Apple_Free", 40, 30},
                                       {"Apple_HFS", 64, 1000},
                                       {"Apple_Free", 1064, 100}}});
         },
         62},
        {"Apple: 62 map entries, one at block 62",
         [](MemDisk& d) {
             AppleLayout a{512, {}, {map(63)}};
             // The map entry plus 61 more gives 62 entries at blocks 1-62, so the last of them
             // sits at block 62.
             for (std::uint32_t k = 1; k < 62; ++k) a.parts.push_back({"Apple_Free", 63 + k, 1});
             return writeAppleMap(d, a);
         },
         0, "No lock sector: Apple map entry at block 62\n"},
        {"Apple: 2048-byte blocks",
         [](MemDisk& d) {
             return writeAppleMap(d, {2048, {}, {map(63), {"Apple_HFS", 64, 1000}}});
         },
         0, "No lock sector: Apple block size 2048\n"},
        {"Apple: a driver covers block 62",
         [](MemDisk& d) {
             // The driver runs from block 60 for 8 blocks, through block 67.
             return writeAppleMap(d, {512, {{60, 8}}, {map(2), {"Apple_Free", 3, 1000}}});
         },
         0, "No lock sector: Apple driver 1 covers block 62\n"},

        // GPT headers that cannot be trusted.
        {"GPT: header CRC does not match",
         [](MemDisk& d) { return gptThen(d, kPlainGpt, [](MemDisk& m) { m.data[1][40] = 35; }); },
         0, "No lock sector: GPT header CRC mismatch\n"},
        {"GPT: header size past its sector",
         [](MemDisk& d) {
             return gptThen(d, kPlainGpt,
                            [](MemDisk& m) { le::store32(m.data[1].data() + 12, 600); });
         },
         0, "No lock sector: GPT header size 600\n"},
        {"GPT: header size short of its fields, CRC matching",
         [](MemDisk& d) {
             return gptThen(d, kPlainGpt, [](MemDisk& m) {
                 // Header size is the 32-bit field at offset 12; the value 91 is resealed here, so
                 // only the size itself can cause the refusal.
                 le::store32(m.data[1].data() + 12, 91);
                 sealGptHeader(m.data[1]);
             });
         },
         0, "No lock sector: GPT header size 91\n"},
        {"GPT: entry array CRC does not match",
         [](MemDisk& d) { return gptThen(d, kPlainGpt, [](MemDisk& m) { m.data[2][40] = 0x11; }); },
         0, "No lock sector: GPT entry array CRC mismatch\n"},
        {"GPT: entry size below 128",
         [](MemDisk& d) {
             return writeGpt(d, {34, 2, 256, 64, {{2048, 4095}}});
         },
         0, "No lock sector: GPT entry size 64\n"},
        {"GPT: entry size not a multiple of 8",
         [](MemDisk& d) {
             return writeGpt(d, {34, 2, 128, 132, {{2048, 4095}}});
         },
         0, "No lock sector: GPT entry size 132\n"},
        {"GPT: entry array over the header",
         [](MemDisk& d) {
             return writeGpt(d, {34, 1, 128, 128, {}});
         },
         0, "No lock sector: GPT entry array at LBA 1\n"},

        // First usable LBA away from the end of the array.
        {"GPT: first usable past the entries, first partition later",
         [](MemDisk& d) {
             // The array ends at LBA 33; the pick is LBA 34, the first sector after the array,
             // which lies before the partition at 2048.
             return writeGpt(d, {2048, 2, 128, 128, {{2048, 4095}}});
         },
         34},
        {"GPT: first usable past the entries and past the last partition",
         [](MemDisk& d) {
             // The pick is 199, one below first usable and past the partition that ends at 99.
             return writeGpt(d, {200, 2, 128, 128, {{34, 99}}});
         },
         199},
        {"GPT: first usable past the entries, a partition before it covers the pick",
         [](MemDisk& d) {
             // The pick, one below first usable, lies inside partition 1 (34-4999).
             return writeGpt(d, {5000, 2, 128, 128, {{34, 4999}}});
         },
         0, "No lock sector: GPT partition 1 covers LBA 4999\n"},

        // The array elsewhere, or the pick inside it.
        {"GPT: entry array at LBA 10, its last sector blank",
         [](MemDisk& d) {
             // 128 entries of 128 bytes starting at LBA 10 fill LBA 10-41; only the first entry is
             // used, so the last array sector, 41, is blank and is picked.
             return writeGpt(d, {42, 10, 128, 128, {{2048, 4095}}});
         },
         41},
        {"GPT: entry array at LBA 10, the pick inside its used entries",
         [](MemDisk& d) {
             // 96 entries fill LBA 10-33, and LBA 33 holds entries 92-95, which are all used.
             return writeGpt(d, {34, 10, 128, 128, packedFrom(2048, 96)});
         },
         0, "No lock sector: GPT entry sector 33 holds a used entry\n"},
        {"GPT: the pick (LBA 33) holds a used entry",
         [](MemDisk& d) {
             // LBA 33 holds entries 124-127, and entry 124 is used.
             return writeGpt(d, {34, 2, 128, 128, packedFrom(34, 125)});
         },
         0, "No lock sector: GPT entry sector 33 holds a used entry\n"},
        {"GPT: first usable unknown, the array's end holds a used entry",
         [](MemDisk& d) {
             return writeGpt(d, {0xFFFFFFFFull, 2, 128, 128, packedFrom(34, 128)});
         },
         0, "No lock sector: GPT entry sector 33 holds a used entry\n"},
        {"GPT: 256-byte entries, the pick holds blank ones",
         [](MemDisk& d) {
             // 64 entries of 256 bytes still fill 32 sectors (LBA 2-33); the pick, 34, lies before
             // the partition at 2048.
             return writeGpt(d, {34, 2, 64, 256, {{2048, 4095}}});
         },
         34},
        {"GPT: 256-byte entries, all used, read by the rule as 128-byte slots",
         [](MemDisk& d) {
             // Each 512-byte sector holds two 256-byte entries; LBA 33 holds entries 62 and 63,
             // and both are used.
             return writeGpt(d, {34, 2, 64, 256, packedFrom(34, 64)});
         },
         0, "No lock sector: GPT entry sector 33 holds a used entry\n"},

        // A device the mailbox cannot speak to.
        {"4096-byte logical sectors", [](MemDisk& d) { return writeGpt(d, kPlainGpt); }, 0,
         "No lock sector: logical sector size 4096\n", 4096},
    };
    return cases;
}

class LockSectorHostile : public ::testing::Test {
protected:
    void SetUp() override {
        // Saves both trace switches so TearDown can restore them; general tracing goes off so that
        // captured output holds only lock-sector lines.
        lockTrace_ = g_LockTraceOn;
        trace_ = g_TraceOn;
        g_TraceOn = false;
        setSleepHook([](std::uint32_t) {});  // retries cost no real time
    }
    void TearDown() override {
        g_LockTraceOn = lockTrace_;
        g_TraceOn = trace_;
        setSleepHook({});
    }

private:
    bool lockTrace_ = false, trace_ = false;
};

TEST_F(LockSectorHostile, PickLiesInNoPartitionAndNoUsedEntrySector) {
    for (const Hostile& c : hostileLayouts()) {
        SCOPED_TRACE(c.name);
        MemDisk disk;
        // 8192 sectors is enough for every layout above.
        disk.sectors = 8192;
        const Used used = c.build(disk);
        SizedDrive drive(disk, c.sectorSize);
        g_LockTraceOn = true;
        testing::internal::CaptureStdout();
        const std::uint32_t lba = findLockSector(drive);
        const std::string trace = testing::internal::GetCapturedStdout();
        g_LockTraceOn = false;

        EXPECT_EQ(lba, c.expected);
        if (lba != 0) {
            EXPECT_FALSE(anyHolds(used, lba)) << "LBA " << lba << " is in use";
        }
        if (c.why) {
            EXPECT_NE(trace.find(c.why), std::string::npos) << trace;
        } else {
            EXPECT_EQ(trace.find("No lock sector"), std::string::npos) << trace;
        }
        // Choosing the sector only reads: no layout may cause a write.
        EXPECT_EQ(disk.writes, 0);
    }
}

TEST_F(LockSectorHostile, DiscoveryWritesOnlyTheFreePick) {
    // Lives across the whole loop, so copies of borrowed sectors from every case go to this test's
    // folder.
    StateFolder state;
    for (const Hostile& c : hostileLayouts()) {
        SCOPED_TRACE(c.name);
        MemDisk disk;
        disk.sectors = 8192;
        const Used used = c.build(disk);
        // A copy taken before discovery, used to check that each borrowed sector was put back.
        const MemDisk before = disk;
        // Clearing the global tables before and after each case keeps one layout's discovery from
        // leaking into the next.
        resetTables();
        {
            // The scope ends before the checks, so the backend is uninstalled and the drive is
            // released first.
            OneDiskBackend backend(disk, c.sectorSize);
            CtrlInfo table[8] = {};
            EXPECT_EQ(_InitAllController_(table), 0);
        }
        resetTables();

        // A set, so a sector written more than once counts once.
        const std::set<std::uint64_t> written(disk.writtenLbas.begin(), disk.writtenLbas.end());
        for (std::uint64_t lba : written) EXPECT_FALSE(anyHolds(used, lba)) << "wrote LBA " << lba;
        if (c.expected == 0) {
            EXPECT_TRUE(written.empty()) << "a refused disk is never written";
        } else {
            EXPECT_EQ(written, std::set<std::uint64_t>{c.expected}) << "only the pick is borrowed";
        }
        // Every borrowed sector went back as it was.
        for (std::uint64_t lba : written) EXPECT_EQ(disk.sector(lba), before.sector(lba)) << lba;
        // Every open of the disk during discovery was matched by a close.
        EXPECT_EQ(disk.opens, disk.closes);
    }
}

TEST(LockSectorGptCrc, MatchesTheStandardCheckValue) {
    const std::uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xCBF43926 is the well-known CRC-32 check value for the nine digits "123456789".
    EXPECT_EQ(gptCrc32(text, sizeof text), 0xCBF43926u);
    Crc32 oracle;
    oracle.update(text, sizeof text);
    EXPECT_EQ(oracle.value(), 0xCBF43926u);

    // The oracle's shortcut over zero sectors is the long way round.
    const Sector zeros(3 * 512, 0);
    Crc32 longWay, shortcut;
    longWay.update(text, sizeof text);
    longWay.update(zeros.data(), zeros.size());
    shortcut.update(text, sizeof text);
    // zeroSectors(3) must give the same value as feeding 3 × 512 zero bytes.
    shortcut.zeroSectors(3);
    EXPECT_EQ(shortcut.value(), longWay.value());
    // Starting from an empty state, the shortcut must also match gptCrc32 over the same zero
    // bytes.
    EXPECT_EQ(gptCrc32(zeros.data(), zeros.size()), [&] {
        Crc32 z;
        z.zeroSectors(3);
        return z.value();
    }());
}

}  // namespace
