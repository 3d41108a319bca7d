// Kept copies of borrowed sectors: what is written, when nothing is, and
// that a damaged, foreign or half-written file is never taken for a copy.
#include "platform/kept_sectors.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drive_files.h"
#include "platform/state_folder.h"
#include "wire/le.h"

using namespace volkit;
using volkit::test::EnvVar;
using volkit::test::fileBytes;
using volkit::test::TempDir;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A fixed test sector per seed: byte i is seed * 31 + i * 7, modulo 256. Since 31 is odd, distinct
// seeds give distinct first bytes, so sectorOf(1) starts 31, 38, 45 and sectorOf(2) starts 62, 69,
// 76.
KeptSector sectorOf(std::uint8_t seed) {
    KeptSector s;
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return s;
}

// Truncates and rewrites the file through its existing name, with no temporary file or rename. The
// tests use it to damage a record or to act as another writer.
void writeBytes(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The test's own CRC-32, bit by bit, so that the record format is checked
// against the standard rather than against the library's code.
std::uint32_t referenceCrc32(const std::uint8_t* p, std::size_t n) {
    // Reflected CRC-32 with polynomial 0xEDB88320, started from all ones and inverted at the end.
    // Its check value for "123456789", 0xCBF43926, is asserted before the record test uses it.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Names directly in the folder, not recursive; used to spot temporary files left behind.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

#ifndef _WIN32
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Keeps the permission bits plus setuid, setgid and sticky, and drops the file type.
    return st.st_mode & 07777;
}
#endif

// Which file a name leads to and when it was last written.
struct FileStamp {
    std::uint64_t file = 0;
    std::int64_t writtenNs = 0;
};

// The file id tells a rename from an in-place write; the time tells whether the file was written
// at all.
FileStamp stampOf(const fs::path& p) {
#ifdef _WIN32
    HANDLE h = ::CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(h != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(h, &info)) << p;
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    // FILETIME counts 100 ns units, hence the factor of 100. Its epoch differs from the POSIX one,
    // but stamps are only compared with each other.
    return {(std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                      info.ftLastWriteTime.dwLowDateTime) *
                100};
#else
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return {st.st_ino, std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
#endif
}

// Syncs a replaced copy costs: the new file, and on Linux the folder holding
// its name (Windows writes the rename through instead).
#ifdef _WIN32
constexpr std::uint64_t kSyncsPerReplace = 1;
#else
constexpr std::uint64_t kSyncsPerReplace = 2;
#endif

// A fresh state folder per test, named by VOLKIT_STATE_DIR; not created yet.
class KeptSectors : public ::testing::Test {
protected:
    TempDir tmp;
    fs::path state = tmp.path / "state";
    // Each member is built from the one declared above it, so this order is needed: state lies in
    // tmp, and VOLKIT_STATE_DIR points at state for the test's lifetime.
    EnvVar env{"VOLKIT_STATE_DIR", state.string()};

    fs::path sectors() const { return state / kKeptSectorsFolder; }
    fs::path fileOf(const std::string& identity, std::uint32_t lba) const {
        return sectors() / keptSectorFileName(identity, lba);
    }
};

TEST_F(KeptSectors, KeepThenFindRoundTripsInPrivateFiles) {
    const std::string id = "by-id/ata-XYZ_123";
    EXPECT_FALSE(findKeptSector(id, 64)) << "nothing kept yet";

    const KeptSector a = sectorOf(1);
    ASSERT_EQ(keepSector(id, 64, a.data()), KeepResult::Written);
    EXPECT_EQ(findKeptSector(id, 64), a);
    // Another LBA of the same identity, or an identity differing in one character, finds nothing.
    EXPECT_FALSE(findKeptSector(id, 65));
    EXPECT_FALSE(findKeptSector("by-id/ata-XYZ_124", 64));

#ifndef _WIN32
    // The copies hold users' data: only the owner may look.
    EXPECT_EQ(modeOf(state), 0700u);
    EXPECT_EQ(modeOf(sectors()), 0700u);
    EXPECT_EQ(modeOf(fileOf(id, 64)), 0600u);
#endif
    EXPECT_EQ(namesIn(sectors()), std::set<std::string>{keptSectorFileName(id, 64)})
        << "no temporary file is left";
}

TEST_F(KeptSectors, EmptyIdentityIsNeverKept) {
    const KeptSector a = sectorOf(2);
    EXPECT_EQ(keepSector("", 64, a.data()), KeepResult::Failed);
    EXPECT_FALSE(findKeptSector("", 64));
    // Lengths up to kMaxKeptIdentity are accepted; one more is refused, like the empty identity.
    const std::string tooLong(kMaxKeptIdentity + 1, 'x');
    EXPECT_EQ(keepSector(tooLong, 64, a.data()), KeepResult::Failed);
    EXPECT_EQ(keepSector(std::string(kMaxKeptIdentity, 'x'), 64, a.data()), KeepResult::Written);
    EXPECT_EQ(findKeptSector(std::string(kMaxKeptIdentity, 'x'), 64), a);
}

TEST_F(KeptSectors, EqualCopyWritesAndSyncsNothing) {
    const std::string id = "dev/8:0";
    const KeptSector a = sectorOf(3);
    ASSERT_EQ(keepSector(id, 100, a.data()), KeepResult::Written);
    // Counters are taken after the first write, so only the repeated keeps are measured.
    const std::uint64_t syncs = keptSectorSyncs();
    const FileStamp before = stampOf(fileOf(id, 100));
    const auto names = namesIn(sectors());

    // Keeping the same bytes again returns AlreadyKept and leaves the file untouched: same file
    // id, same write time, no sync and no extra name.
    for (int refresh = 0; refresh < 3; ++refresh)
        EXPECT_EQ(keepSector(id, 100, a.data()), KeepResult::AlreadyKept);

    EXPECT_EQ(keptSectorSyncs(), syncs);
    const FileStamp after = stampOf(fileOf(id, 100));
    EXPECT_EQ(after.file, before.file);
    EXPECT_EQ(after.writtenNs, before.writtenNs);
    EXPECT_EQ(namesIn(sectors()), names);
}

TEST_F(KeptSectors, ChangedCopyReplacesTheOldOneDurably) {
    const std::string id = "file/2049:1234";
    const KeptSector a = sectorOf(4), b = sectorOf(5);
    ASSERT_EQ(keepSector(id, 7, a.data()), KeepResult::Written);
    const FileStamp first = stampOf(fileOf(id, 7));

    const std::uint64_t syncs = keptSectorSyncs();
    ASSERT_EQ(keepSector(id, 7, b.data()), KeepResult::Written);
    // A replacement costs exactly kSyncsPerReplace syncs: 2 off Windows, 1 on it.
    EXPECT_EQ(keptSectorSyncs(), syncs + kSyncsPerReplace);
    EXPECT_EQ(findKeptSector(id, 7), b);
    EXPECT_NE(stampOf(fileOf(id, 7)).file, first.file) << "replaced by rename, not in place";
    EXPECT_EQ(namesIn(sectors()).size(), 1u);

    // Back to the first content: compared with what is on disk, not with a
    // remembered earlier copy.
    EXPECT_EQ(keepSector(id, 7, a.data()), KeepResult::Written);
    EXPECT_EQ(findKeptSector(id, 7), a);
}

TEST_F(KeptSectors, CopyReplacedByAnotherProcessIsReadAnew) {
    const std::string id = "emu/1/raid0";
    const KeptSector a = sectorOf(6), b = sectorOf(7);
    ASSERT_EQ(keepSector(id, 9, a.data()), KeepResult::Written);
    // A's whole record file, saved so it can be written back later.
    const Bytes recordA = fileBytes(fileOf(id, 9));
    ASSERT_EQ(keepSector(id, 9, b.data()), KeepResult::Written);
    ASSERT_EQ(findKeptSector(id, 9), b);

    // Another process puts A's record back behind this one's back.
    writeBytes(fileOf(id, 9), recordA);
    // findKeptSector reads the file anew rather than remembering b, and keepSector compares with
    // what is now on disk.
    EXPECT_EQ(findKeptSector(id, 9), a);
    EXPECT_EQ(keepSector(id, 9, a.data()), KeepResult::AlreadyKept);
    EXPECT_EQ(keepSector(id, 9, b.data()), KeepResult::Written);
}

TEST_F(KeptSectors, KeysThatLookAlikeDoNotCollide) {
    struct Key {
        std::string identity;
        std::uint32_t lba;
    };
    // Two 301-character identities that differ only in their last character.
    const std::string longBase(300, 'a');
    // Each key differs from a neighbour only in a way a file name could lose. Examples are an
    // escaped slash written out literally, other separators, identity and LBA run together, an
    // embedded NUL, UTF-8 beside its percent form, dot names and long identities.
    const std::vector<Key> keys = {
        {"by-id/ata-XYZ_123", 0x10},
        {"by-id/ata-XYZ_123", 0x11},
        {"by-id/ata-XYZ_123", 0xFFFFFFFFu},
        {"by-id%2Fata-XYZ_123", 0x10},  // the escaped form written out
        {"by-id_ata-XYZ_123", 0x10},
        {"by-id:ata-XYZ_123", 0x10},
        {"mem/1", 23},  // identity and LBA run together
        {"mem/12", 3},
        {"mem/1@2", 3},
        {"mem/1", 123},
        {std::string("nul\0x", 5), 1},
        {"nul", 1},
        {"nulx", 1},
        {"\xC3\xA9", 1},
        {"%C3%A9", 1},
        {"..", 1},
        {".", 1},
        {longBase + "1", 5},  // cut and hashed
        {longBase + "2", 5},
        {std::string(60, '/'), 5},  // escapes to exactly 180 characters
        {std::string(61, '/'), 5},
    };

    std::set<std::string> names;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string name = keptSectorFileName(keys[i].identity, keys[i].lba);
        // Every name fits within 255 characters and holds neither '/' nor NUL, so it is a single
        // path element.
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_EQ(name.find('\0'), std::string::npos);
        names.insert(name);
        const KeptSector s = sectorOf(static_cast<std::uint8_t>(10 + i));
        ASSERT_EQ(keepSector(keys[i].identity, keys[i].lba, s.data()), KeepResult::Written);
    }
    // One distinct name and one file per key, and each key reads back its own sector.
    EXPECT_EQ(names.size(), keys.size());
    EXPECT_EQ(namesIn(sectors()).size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(findKeptSector(keys[i].identity, keys[i].lba),
                  sectorOf(static_cast<std::uint8_t>(10 + i)));
    }
}

TEST_F(KeptSectors, RecordLayoutIsTheDocumentedOne) {
    ASSERT_EQ(referenceCrc32(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0xCBF43926u);
    const std::string id = "by-id/ata-XYZ_123";
    const KeptSector a = sectorOf(8);
    // LBA 0x01020304 has four different bytes, so a wrong byte order would show.
    ASSERT_EQ(keepSector(id, 0x01020304u, a.data()), KeepResult::Written);
    const Bytes rec = fileBytes(fileOf(id, 0x01020304u));

    namespace r = kept_record;
    // For this 17-character identity the record is 528 + 17 + 4 = 549 bytes. It holds "VKSC",
    // version 1, the identity length, the LBA and sector size 512, all little-endian. Then come
    // the sector, the identity from byte 528, and a CRC-32 over every byte before it.
    ASSERT_EQ(rec.size(), 528u + id.size() + 4u);
    EXPECT_EQ(std::string(rec.begin(), rec.begin() + 4), "VKSC");
    EXPECT_EQ(le::load16(rec.data() + 4), 1u);
    EXPECT_EQ(le::load16(rec.data() + 6), id.size());
    EXPECT_EQ(le::load32(rec.data() + 8), 0x01020304u);
    EXPECT_EQ(le::load32(rec.data() + 12), 512u);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), rec.begin() + r::kSectorOffset));
    EXPECT_EQ(std::string(rec.begin() + 528, rec.begin() + 528 + id.size()), id);
    EXPECT_EQ(le::load32(rec.data() + rec.size() - 4), referenceCrc32(rec.data(), rec.size() - 4));
}

// Damage done to a kept copy's file: none of them may be taken for a copy,
// and the next keep writes a whole record again.
struct Damage {
    const char* name;
    // Changes the record file, and may use the sectors folder to make another key's record.
    std::function<void(const fs::path& file, const fs::path& sectors)> apply;
};

// Flips the lowest bit of one byte and leaves the CRC stale.
void flipByte(const fs::path& file, std::size_t offset) {
    Bytes b = fileBytes(file);
    ASSERT_LT(offset, b.size());
    b[offset] ^= 0x01;
    writeBytes(file, b);
}

// Applies a change and recomputes the CRC, so the record passes its checksum and only the field
// checks can reject it.
void resealed(const fs::path& file, const std::function<void(Bytes&)>& change) {
    Bytes b = fileBytes(file);
    change(b);
    le::store32(b.data() + b.size() - 4, referenceCrc32(b.data(), b.size() - 4));
    writeBytes(file, b);
}

constexpr char kDamagedId[] = "dev/8:16";
constexpr std::uint32_t kDamagedLba = 2048;

// The record another key would have, moved under this key's name.
void foreignRecord(const fs::path& file, const fs::path& sectors, const std::string& identity,
                   std::uint32_t lba) {
    // Yields a well-formed, correctly sealed record under this key's name. Only comparing the
    // stored key with the one asked for can reject it.
    const KeptSector other = sectorOf(99);
    ASSERT_EQ(keepSector(identity, lba, other.data()), KeepResult::Written);
    fs::rename(sectors / keptSectorFileName(identity, lba), file);
}

// Offset 0 lies in the magic, 8 in the LBA, 300 in the sector and 530 in the identity, which
// starts at byte 528. The cut after the sector keeps the header and sector but loses the identity
// and check word. "dev/8:1" is a prefix of "dev/8:16" and must not match it.
const Damage kDamages[] = {
    {"empty file", [](const fs::path& f, const fs::path&) { fs::resize_file(f, 0); }},
    {"cut after the sector",
     [](const fs::path& f, const fs::path&) { fs::resize_file(f, kept_record::kIdentityOffset); }},
    {"last byte cut",
     [](const fs::path& f, const fs::path&) { fs::resize_file(f, fs::file_size(f) - 1); }},
    {"byte appended",
     [](const fs::path& f, const fs::path&) {
         Bytes b = fileBytes(f);
         b.push_back(0);
         writeBytes(f, b);
     }},
    {"magic flipped", [](const fs::path& f, const fs::path&) { flipByte(f, 0); }},
    {"LBA flipped", [](const fs::path& f, const fs::path&) { flipByte(f, 8); }},
    {"sector byte flipped", [](const fs::path& f, const fs::path&) { flipByte(f, 300); }},
    {"identity byte flipped", [](const fs::path& f, const fs::path&) { flipByte(f, 530); }},
    {"check word flipped",
     [](const fs::path& f, const fs::path&) { flipByte(f, fs::file_size(f) - 1); }},
    {"newer version, sealed",
     [](const fs::path& f, const fs::path&) {
         resealed(f, [](Bytes& b) { le::store16(b.data() + 4, 2); });
     }},
    {"other sector size, sealed",
     [](const fs::path& f, const fs::path&) {
         resealed(f, [](Bytes& b) { le::store32(b.data() + 12, 4096); });
     }},
    {"identity length past the end, sealed",
     [](const fs::path& f, const fs::path&) {
         resealed(f, [](Bytes& b) { le::store16(b.data() + 6, 0xFFFF); });
     }},
    {"record of another identity",
     [](const fs::path& f, const fs::path& s) { foreignRecord(f, s, "dev/8:32", kDamagedLba); }},
    {"record of an identity that is a prefix",
     [](const fs::path& f, const fs::path& s) { foreignRecord(f, s, "dev/8:1", kDamagedLba); }},
    {"record of another LBA",
     [](const fs::path& f, const fs::path& s) {
         foreignRecord(f, s, kDamagedId, kDamagedLba + 1);
     }},
    {"a folder",
     [](const fs::path& f, const fs::path&) {
         fs::remove(f);
         fs::create_directory(f);
     }},
};

TEST_F(KeptSectors, DamagedOrForeignFileIsNotACopy) {
    const KeptSector a = sectorOf(11);
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.name);
        const fs::path file = fileOf(kDamagedId, kDamagedLba);
        // Each row starts from a good record of a, found again before the damage.
        ASSERT_EQ(keepSector(kDamagedId, kDamagedLba, a.data()), KeepResult::Written);
        ASSERT_EQ(findKeptSector(kDamagedId, kDamagedLba), a);
        d.apply(file, sectors());
        EXPECT_FALSE(findKeptSector(kDamagedId, kDamagedLba));
        const KeepResult again = keepSector(kDamagedId, kDamagedLba, a.data());
        // A folder under the name cannot be replaced, so keeping fails. Any other damage is
        // overwritten by a whole new record.
        if (fs::is_directory(file)) {
            EXPECT_EQ(again, KeepResult::Failed);
            fs::remove(file);
        } else {
            EXPECT_EQ(again, KeepResult::Written) << "a damaged copy is never 'already kept'";
            EXPECT_EQ(findKeptSector(kDamagedId, kDamagedLba), a);
        }
        // The folder is removed so the next row starts with no leftover files, including those
        // foreignRecord made.
        fs::remove_all(sectors());
    }
}

TEST_F(KeptSectors, UnusableFolderFails) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& root)> prepare;  // the state folder to use
    };
    const Case cases[] = {
        {"state folder below a file",
         [](const fs::path& root) {
             // A file stands where a folder is needed, so the state folder cannot be created below
             // it.
             writeBytes(root / "plain", {1});
             return root / "plain" / "state";
         }},
        {"state folder is a file",
         [](const fs::path& root) {
             writeBytes(root / "plain", {1});
             return root / "plain";
         }},
        {"sectors is a file",
         [](const fs::path& root) {
             fs::create_directory(root / "state");
             writeBytes(root / "state" / kKeptSectorsFolder, {1});
             return root / "state";
         }},
    };
    const KeptSector a = sectorOf(12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        EnvVar use("VOLKIT_STATE_DIR", c.prepare(root.path).string());
        // No sync may happen when the folder cannot be used.
        const std::uint64_t syncs = keptSectorSyncs();
        EXPECT_EQ(keepSector("dev/8:0", 1, a.data()), KeepResult::Failed);
        EXPECT_FALSE(findKeptSector("dev/8:0", 1));
        EXPECT_EQ(keptSectorSyncs(), syncs);
    }
}

#ifndef _WIN32
// Lowers the largest file this process may write, so that a write fails
// part-way even for root; SIGXFSZ is ignored meanwhile so write returns EFBIG.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. The old limit and the old SIGXFSZ handler come back on
    // destruction, and copying is deleted so they are restored once.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        lower.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lower);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_{};
};

TEST_F(KeptSectors, WriteFailingPartWayKeepsTheOldCopyWhole) {
    const std::string id = "by-id/ata-XYZ_123";
    const KeptSector a = sectorOf(13), b = sectorOf(14);
    ASSERT_EQ(keepSector(id, 64, a.data()), KeepResult::Written);
    {
        // 100 bytes is below any record, which is at least 528 + 4 bytes, so every record write
        // fails part-way.
        FileSizeLimit limit(100);
        // Both replacing an existing copy and writing a first copy fail.
        EXPECT_EQ(keepSector(id, 64, b.data()), KeepResult::Failed);
        EXPECT_EQ(keepSector("by-id/ata-NEW", 64, b.data()), KeepResult::Failed);
    }
    // The old copy still reads back whole, and the new key has no file.
    EXPECT_EQ(findKeptSector(id, 64), a);
    EXPECT_FALSE(findKeptSector("by-id/ata-NEW", 64));
    EXPECT_EQ(namesIn(sectors()), std::set<std::string>{keptSectorFileName(id, 64)})
        << "the failed temporary files are removed";
}

#endif

TEST_F(KeptSectors, ConcurrentKeepersLeaveOneWholeRecord) {
    const std::string id = "mem/3";
    const KeptSector a = sectorOf(15), b = sectorOf(16);
    ASSERT_EQ(keepSector(id, 5, a.data()), KeepResult::Written);

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    // Each keeper alternates its own sector and the other's 60 times, so the two threads race 240
    // keeps on one name.
    auto keeper = [&](const KeptSector& mine, const KeptSector& theirs) {
        for (int i = 0; i < 60; ++i) {
            if (keepSector(id, 5, mine.data()) == KeepResult::Failed) ++failures;
            if (keepSector(id, 5, theirs.data()) == KeepResult::Failed) ++failures;
        }
    };
    std::thread one(keeper, std::cref(a), std::cref(b));
    std::thread two(keeper, std::cref(b), std::cref(a));
    int reads = 0, torn = 0;
    std::thread reader([&] {
        while (!stop) {
            const auto got = findKeptSector(id, 5);
            ++reads;
            // A missing copy is neither a nor b, so it counts as torn, just like a half-written
            // one.
            if (got != a && got != b) ++torn;
        }
    });
    one.join();
    two.join();
    // stop is set only after both keepers finish, so the reader samples the whole race.
    stop = true;
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    const auto last = findKeptSector(id, 5);
    EXPECT_TRUE(last == a || last == b);
    // Exactly one file: no temporary file outlives the race.
    EXPECT_EQ(namesIn(sectors()).size(), 1u);
}

#ifndef _WIN32
// chooseStateFolder, every branch. Paths are made under a fresh folder; each
// kind of input names what the path is when the rule looks at it.
enum class In { Unset, Empty, Relative, Missing, Existing, BelowFile, IsFile };
// Which input the chosen folder comes from; None means the call returns an empty string.
enum class Pick { None, Env, VarLib, Xdg, Home };

struct FolderCase {
    const char* name;
    // The four inputs, in the order they are passed to chooseStateFolder.
    In env, varLib, xdg, home;
    Pick expected;
};

// An explicit setting wins and is never replaced, even when unusable, and an empty one counts as
// unset. Otherwise the system folder comes first, then the state home plus /volkit, then home plus
// /.local/state/volkit. A relative or empty state home or home is skipped.
const FolderCase kFolderCases[] = {
    {"explicit folder is created", In::Missing, In::Existing, In::Existing, In::Existing,
     Pick::Env},
    {"explicit folder that exists", In::Existing, In::Existing, In::Existing, In::Existing,
     Pick::Env},
    {"unusable explicit folder is not replaced", In::BelowFile, In::Existing, In::Existing,
     In::Existing, Pick::None},
    {"explicit folder that is a file", In::IsFile, In::Existing, In::Existing, In::Existing,
     Pick::None},
    {"empty explicit setting counts as unset", In::Empty, In::Existing, In::Existing, In::Existing,
     Pick::VarLib},
    {"system folder that exists", In::Unset, In::Existing, In::Existing, In::Existing,
     Pick::VarLib},
    {"system folder is created", In::Unset, In::Missing, In::Existing, In::Existing, Pick::VarLib},
    {"system folder cannot be created", In::Unset, In::BelowFile, In::Existing, In::Existing,
     Pick::Xdg},
    {"system folder is a file", In::Unset, In::IsFile, In::Existing, In::Existing, Pick::Xdg},
    {"no system folder", In::Unset, In::Empty, In::Existing, In::Existing, Pick::Xdg},
    {"state home is created", In::Unset, In::BelowFile, In::Missing, In::Existing, Pick::Xdg},
    {"unusable state home falls to home", In::Unset, In::BelowFile, In::BelowFile, In::Existing,
     Pick::Home},
    {"relative state home is ignored", In::Unset, In::BelowFile, In::Relative, In::Existing,
     Pick::Home},
    {"empty state home is ignored", In::Unset, In::BelowFile, In::Empty, In::Existing, Pick::Home},
    {"no state home", In::Unset, In::BelowFile, In::Unset, In::Existing, Pick::Home},
    {"home without .local is filled in", In::Unset, In::BelowFile, In::Unset, In::Missing,
     Pick::Home},
    {"unusable home", In::Unset, In::BelowFile, In::Unset, In::BelowFile, Pick::None},
    {"relative home is ignored", In::Unset, In::BelowFile, In::Unset, In::Relative, Pick::None},
    {"nothing set", In::Unset, In::Empty, In::Unset, In::Unset, Pick::None},
};

// The text passed for an input; what the rule should have made of it.
std::optional<std::string> inputPath(In kind, const fs::path& root, const char* role) {
    // Each role gets its own path under root, so no two inputs share a folder.
    const fs::path base = root / role;
    switch (kind) {
        case In::Unset:
            return std::nullopt;
        case In::Empty:
            return std::string();
        case In::Relative:
            return std::string("relative/") + role;
        case In::Missing:
            // Neither base nor base/missing exists, so the call must create the whole path.
            return (base / "missing").string();
        case In::Existing:
            fs::create_directories(base);
            return base.string();
        case In::BelowFile:
            // A file named after the role; the returned path lies below it, so no folder can be
            // made there.
            writeBytes(root / (std::string(role) + ".file"), {1});
            return (root / (std::string(role) + ".file") / "below").string();
        case In::IsFile:
            writeBytes(root / (std::string(role) + ".file"), {1});
            return (root / (std::string(role) + ".file")).string();
    }
    return std::nullopt;
}

TEST(KeptSectorsStateFolder, ChoiceFollowsTheRule) {
    for (const FolderCase& c : kFolderCases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const auto env = inputPath(c.env, root.path, "env");
        const auto varLib = inputPath(c.varLib, root.path, "varlib");
        const auto xdg = inputPath(c.xdg, root.path, "xdg");
        const auto home = inputPath(c.home, root.path, "home");
        std::string expected;
        switch (c.expected) {
            case Pick::None:
                break;
            case Pick::Env:
                expected = *env;
                break;
            case Pick::VarLib:
                expected = *varLib;
                break;
            case Pick::Xdg:
                expected = *xdg + "/volkit";
                break;
            case Pick::Home:
                expected = *home + "/.local/state/volkit";
                break;
        }
        // Whether the expected folder existed before the call. The 0700 mode is checked only for a
        // folder the call made.
        const bool existed = !expected.empty() && fs::exists(expected);

        const std::string got =
            chooseStateFolder(env ? env->c_str() : nullptr, varLib.value_or(""),
                              xdg ? xdg->c_str() : nullptr, home ? home->c_str() : nullptr);
        EXPECT_EQ(got, expected);
        if (!expected.empty()) {
            EXPECT_TRUE(fs::is_directory(got));
            if (!existed) {
                EXPECT_EQ(modeOf(got), 0700u) << "created private";
            }
        }
        // The relative inputs must create nothing, either under root or in the working folder.
        EXPECT_FALSE(fs::exists(root.path / "relative")) << "nothing made relative to here";
        EXPECT_FALSE(fs::exists("relative")) << "nothing made in the working folder";
    }
}

#endif

TEST(KeptSectorsStateFolder, StateFolderFollowsTheSettingOnEveryCall) {
    TempDir one, two;
    {
        EnvVar use("VOLKIT_STATE_DIR", (one.path / "a").string());
        // stateFolder reads VOLKIT_STATE_DIR on every call, so each scope sees its own value.
        EXPECT_EQ(stateFolder(), (one.path / "a").string());
    }
    {
        EnvVar use("VOLKIT_STATE_DIR", (two.path / "b").string());
        EXPECT_EQ(stateFolder(), (two.path / "b").string());
        const KeptSector s = sectorOf(20);
        ASSERT_EQ(keepSector("mem/0", 3, s.data()), KeepResult::Written);
        EXPECT_TRUE(
            fs::exists(two.path / "b" / kKeptSectorsFolder / keptSectorFileName("mem/0", 3)));
    }
    EnvVar use("VOLKIT_STATE_DIR", (one.path / "a").string());
    // The copy was kept under b; with the variable back at a, it is not found.
    EXPECT_FALSE(findKeptSector("mem/0", 3)) << "copies are looked for in today's folder";
}

}  // namespace
