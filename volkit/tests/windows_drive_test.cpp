// The Windows drive layer under Wine: image files named by VOLKIT_DRIVES
// stand for physical drives. Wine's own "\\.\PhysicalDrive0" may be the
// host's disk, so no test here lets the library reach it (test programs
// name no drive unless a test does). What cannot run here (a real physical
// drive's storage serial and partition layout, the system disk's number, a
// restart) goes through the same seams that the Linux tests drive with loop
// devices.
#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <winioctl.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drive_files.h"
#include "partition_tables.h"
#include "platform/drive.h"
#include "platform/pass_lock.h"
#include "platform/state_folder.h"
#include "platform/windows_drive_list.h"
#include "volkit.h"

using namespace volkit;
using volkit::test::EnvVar;
using volkit::test::fileBytes;
using volkit::test::TempDir;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// When the file was last written, to the 100 ns the file system keeps.
std::uint64_t writtenAt(const fs::path& p) {
    // Joins the two 32-bit halves of the last-write FILETIME into one count; a failed lookup is
    // reported and yields 0.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) << p;
    return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// An image of the given sectors, each byte telling its sector and offset.
fs::path patternImage(const TempDir& dir, const char* name, std::size_t sectors) {
    // Byte j of sector k is (7k + j) mod 256, because 512 is a multiple of 256; sector 5 starts
    // with 35, so a read that lands on a neighbouring sector shows up.
    const fs::path p = dir.path / name;
    std::ofstream out(p, std::ios::binary);
    for (std::size_t i = 0; i < sectors * 512; ++i) out.put(static_cast<char>((i / 512) * 7 + i));
    return p;
}

// Drive numbers mean the files of the setting from here on.
struct DriveFiles {
    // Optional so that the destructor can restore the variable before resolving again.
    std::optional<EnvVar> setting;
    // resolve re-reads the drive list at once, so openDrive and facts follow the new setting.
    explicit DriveFiles(const std::string& list) {
        setting.emplace("VOLKIT_DRIVES", list);
        platformDriveBackend().resolve();
    }
    // Restores VOLKIT_DRIVES first and then resolves, so later tests no longer reach these files
    // by number.
    ~DriveFiles() {
        setting.reset();
        platformDriveBackend().resolve();
    }
};

// Sleeps cost no time while it lives.
struct NoSleep {
    // The hook swallows every requested pause; the destructor's empty hook brings real sleeping
    // back.
    NoSleep() {
        setSleepHook([](std::uint32_t) {});
    }
    ~NoSleep() { setSleepHook({}); }
};

// drivePathsFrom takes the setting, or none, and a list of drive numbers to leave out; an entry's
// position is its drive number.
TEST(WindowsDriveList, SettingOrPhysicalDrives) {
    using windows_drives::drivePathsFrom;
    using Paths = std::vector<std::string>;
    EXPECT_EQ(drivePathsFrom(std::string("C:\\a.img;D:\\b.img"), {}),
              (Paths{"C:\\a.img", "D:\\b.img"}))
        << "';' separates, ':' belongs to the path";
    EXPECT_EQ(drivePathsFrom(std::string("C:\\a.img;;\\\\.\\PhysicalDrive3"), {}),
              (Paths{"C:\\a.img", "", "\\\\.\\PhysicalDrive3"}))
        << "an empty entry keeps its number and is no drive";
    // An empty setting is one empty entry, not a fallback to the physical drives.
    EXPECT_EQ(drivePathsFrom(std::string(), {}), (Paths{""}));

    // Without a setting it gives physical drives 0 through 15.
    const Paths all = drivePathsFrom(std::nullopt, {});
    ASSERT_EQ(all.size(), 16u);
    EXPECT_EQ(all[0], "\\\\.\\PhysicalDrive0");
    EXPECT_EQ(all[15], "\\\\.\\PhysicalDrive15");
    // Numbers in the second argument become empty entries in place, so 0 and 2 are blank while 1
    // and 3 keep their paths.
    const Paths withoutSystem = drivePathsFrom(std::nullopt, {0, 2});
    ASSERT_EQ(withoutSystem.size(), 16u);
    EXPECT_EQ(withoutSystem[0], "") << "the system disk is left out";
    EXPECT_EQ(withoutSystem[1], "\\\\.\\PhysicalDrive1");
    EXPECT_EQ(withoutSystem[2], "");
    EXPECT_EQ(withoutSystem[3], "\\\\.\\PhysicalDrive3") << "later disks keep their numbers";
}

// A storage device descriptor as a driver returns it: the fixed part, then
// the strings its offsets point at. Wine has no storage driver to ask, so the
// reading of the driver's answer is tested on answers built here.
struct Descriptor {
    // Starts as the zeroed fixed part, so every offset is 0 until put or pointAt sets it.
    std::vector<unsigned char> bytes;
    Descriptor() : bytes(sizeof(STORAGE_DEVICE_DESCRIPTOR), 0) {}
    // Appends text (with its terminator unless told) and points the field at it.
    Descriptor& put(DWORD STORAGE_DEVICE_DESCRIPTOR::*field, const std::string& text,
                    bool terminated = true) {
        // The offset is the current size, so the text lands right after the fixed part and any
        // earlier strings.
        pointAt(field, static_cast<DWORD>(bytes.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (terminated) bytes.push_back(0);
        return *this;
    }
    // Edits the fixed part through a local copy, so the vector's bytes are never accessed as the
    // structure; used on its own it can aim a field anywhere, even past the end.
    Descriptor& pointAt(DWORD STORAGE_DEVICE_DESCRIPTOR::*field, DWORD offset) {
        STORAGE_DEVICE_DESCRIPTOR d;
        std::memcpy(&d, bytes.data(), sizeof d);
        d.*field = offset;
        std::memcpy(bytes.data(), &d, sizeof d);
        return *this;
    }
};

// storageMakeFrom builds vendor|product|serial with surrounding blanks trimmed, and gives an empty
// string when there is no usable serial. In "serial cut short" the four bytes dropped are the 3,
// two blanks and the terminator, which leaves ZA1B2C.
TEST(WindowsDriveList, StorageMakeReadsOnlyWhatTheDriverReturned) {
    using D = STORAGE_DEVICE_DESCRIPTOR;
    const auto full = [] {
        return Descriptor()
            .put(&D::VendorIdOffset, "ATA     ")
            .put(&D::ProductIdOffset, "Model X ")
            .put(&D::SerialNumberOffset, "  ZA1B2C3  ");
    };
    struct Case {
        const char* name;
        Descriptor descriptor;
        std::size_t cut;  // bytes taken off the end
        std::string expected;
    };
    const Case cases[] = {
        {"blanks trimmed", full(), 0, "ATA|Model X|ZA1B2C3"},
        {"no serial", Descriptor().put(&D::VendorIdOffset, "ATA").put(&D::ProductIdOffset, "M"), 0,
         ""},
        {"blank serial", Descriptor().put(&D::SerialNumberOffset, "    "), 0, ""},
        {"no vendor", Descriptor().put(&D::ProductIdOffset, "M").put(&D::SerialNumberOffset, "S"),
         0, "|M|S"},
        {"serial past the end", full().pointAt(&D::SerialNumberOffset, 5000), 0, ""},
        {"serial cut short", full(), 4, "ATA|Model X|ZA1B2C"},
        {"serial without terminator", Descriptor().put(&D::SerialNumberOffset, "S1", false), 0,
         "||S1"},
        {"fewer bytes than a descriptor", full(), 10000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char>& b = c.descriptor.bytes;
        // A cut at least as large as the data stands for a reply one byte shorter than the fixed
        // part.
        const std::size_t size = c.cut >= b.size() ? sizeof(D) - 1 : b.size() - c.cut;
        // The buffer is as large as ever; only size bytes were returned.
        std::vector<unsigned char> buffer = b;
        // Pads past the returned size with 'X', at least 64 bytes more, so anything read beyond
        // size would change the result.
        buffer.resize(std::max(b.size(), std::size_t{64}) + 64, 'X');
        EXPECT_EQ(windows_drives::storageMakeFrom(buffer.data(), size), c.expected);
    }
}

// Drive 0 names a missing file, drive 1 is an empty entry and drive 2 lies past the list; none of
// them opens and none has an identity.
TEST(WindowsDriveList, MissingFileIsNoDrive) {
    TempDir dir;
    DriveFiles files((dir.path / "gone.img").string() + ";");
    for (int n : {0, 1, 2}) {
        EXPECT_EQ(openDrive(n), nullptr) << n;
        EXPECT_TRUE(driveBackend().facts(n).identity.empty()) << n;
    }
}

// A 64-sector pattern image serves as drive 0; offsets passed to read and write are in bytes.
TEST(WindowsDrive, WholeSectorsAtTheirOffsets) {
    TempDir dir;
    const fs::path image = patternImage(dir, "disk.img", 64);
    const Bytes original = fileBytes(image);
    DriveFiles files(image.string());

    DrivePtr drive = openDrive(0);
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->logicalSectorSize(), 512u);
    EXPECT_EQ(openDrive(1), nullptr) << "only one drive is named";

    std::uint8_t buf[1024];
    ASSERT_TRUE(drive->read(5 * 512, buf, 1024));
    EXPECT_EQ(std::memcmp(buf, original.data() + 5 * 512, 1024), 0);

    std::uint8_t sector[512];
    for (int i = 0; i < 512; ++i) sector[i] = static_cast<std::uint8_t>(0xA5 ^ i);
    ASSERT_TRUE(drive->write(7 * 512, sector, 512));
    ASSERT_TRUE(drive->read(7 * 512, buf, 512));
    EXPECT_EQ(std::memcmp(buf, sector, 512), 0);
    EXPECT_EQ(drive->lastError(), 0);

    // Past the end: a short transfer is a failure, never a partial sector.
    EXPECT_FALSE(drive->read(64 * 512, buf, 512));
    EXPECT_NE(drive->lastError(), 0);
    // Starts in the last sector but runs one sector past the end, so the whole read fails.
    EXPECT_FALSE(drive->read(63 * 512, buf, 1024));
    // Closes the drive before the file is read back from outside.
    drive.reset();

    // Written through: another reader sees exactly that sector changed.
    Bytes expected = original;
    std::memcpy(expected.data() + 7 * 512, sector, 512);
    EXPECT_TRUE(fileBytes(image) == expected);
}

// Drives 0 and 1 are the same file, spelt with backslashes and with forward slashes; the identity
// starts with "file/", matches for both spellings and differs for another file.
TEST(WindowsDrive, IdentityIsTheFileNotItsPath) {
    TempDir dir;
    const fs::path a = patternImage(dir, "a.img", 8);
    const fs::path b = patternImage(dir, "b.img", 8);
    // The same file spelt two ways, and another file.
    std::string other = a.string();
    for (char& c : other)
        if (c == '\\') c = '/';
    DriveFiles files(a.string() + ";" + other + ";" + b.string());

    const DrivePtr one = openDrive(0), same = openDrive(1), two = openDrive(2);
    ASSERT_TRUE(one && same && two);
    EXPECT_EQ(one->identity().rfind("file/", 0), 0u) << one->identity();
    EXPECT_EQ(one->identity(), same->identity());
    EXPECT_NE(one->identity(), two->identity());

    // facts reports both an identity and a state; asking twice gives the same state, while writing
    // changes the state but not the identity.
    const DriveFacts before = driveBackend().facts(0);
    EXPECT_FALSE(before.identity.empty());
    EXPECT_FALSE(before.state.empty());
    EXPECT_EQ(driveBackend().facts(0).state, before.state) << "asking changes nothing";
    std::uint8_t sector[512] = {1, 2, 3};
    ASSERT_TRUE(one->write(0, sector, 512));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(one->write(512, sector, 512));
    EXPECT_EQ(driveBackend().facts(0).identity, before.identity);
    EXPECT_NE(driveBackend().facts(0).state, before.state) << "a written file may have changed";
}

// A file put under the resolved name after discovery is refused until resolve runs again, and
// meanwhile its facts carry no identity.
TEST(WindowsDrive, FileReplacedAfterDiscoveryIsNotOpened) {
    TempDir dir;
    const fs::path image = patternImage(dir, "disk.img", 8);
    DriveFiles files(image.string());
    ASSERT_NE(openDrive(0), nullptr);

    // Another file now stands under the name discovery resolved: a request
    // written there would land in someone else's data.
    fs::rename(image, dir.path / "moved.img");
    patternImage(dir, "disk.img", 8);
    EXPECT_EQ(openDrive(0), nullptr);
    EXPECT_TRUE(driveBackend().facts(0).identity.empty());
    driveBackend().resolve();
    EXPECT_NE(openDrive(0), nullptr) << "the next pass takes the new file";
}

// The conversation lock nests per drive object: another thread with its own drive object is
// refused until the outermost unlock, or until the holding drive is closed. NoSleep takes the
// library's pauses out of the refused attempts.
TEST(WindowsDrive, ConversationKeepsOtherThreadsOut) {
    TempDir dir;
    const fs::path image = patternImage(dir, "disk.img", 8);
    DriveFiles files(image.string());
    NoSleep noSleep;

    DrivePtr mine = openDrive(0);
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(mine->lockConversation());
    ASSERT_TRUE(mine->lockConversation()) << "nests";

    auto tryFromAnotherThread = [] {
        bool got = false;
        // Joined at once, so got is written before it is returned.
        std::thread([&] {
            DrivePtr theirs = openDrive(0);
            got = theirs && theirs->lockConversation();
            if (got) theirs->unlockConversation();
        }).join();
        return got;
    };
    EXPECT_FALSE(tryFromAnotherThread());
    mine->unlockConversation();
    EXPECT_FALSE(tryFromAnotherThread()) << "held until the outermost unlock";
    mine->unlockConversation();
    EXPECT_TRUE(tryFromAnotherThread());

    ASSERT_TRUE(mine->lockConversation());
    mine.reset();
    EXPECT_TRUE(tryFromAnotherThread()) << "closing a drive lets its conversation go";
}

// The first thread holds the pass lock for 300 ms and records the time just before its lock goes
// out of scope; the second PassLock must not return before that time.
TEST(WindowsDrive, SecondPassWaitsForTheFirst) {
    std::atomic<bool> held{false};
    std::chrono::steady_clock::time_point released;
    std::thread first([&] {
        PassLock lock;
        EXPECT_TRUE(lock.held());
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = std::chrono::steady_clock::now();
    });
    while (!held) std::this_thread::yield();
    {
        PassLock second;
        EXPECT_TRUE(second.held());
        EXPECT_GE(std::chrono::steady_clock::now(), released) << "not before the first pass ended";
    }
    first.join();
}

// Another process holding one of the library's locks (tools/hold_lock.cpp),
// let go on request or killed.
class LockHolder {
public:
    // The process id and a per-process counter make the event names unique for each holder, even
    // with several test processes running; both events are manual-reset and start unset.
    explicit LockHolder(const char* kind) {
        static std::atomic<int> count{0};
        const std::string tag =
            std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(count++);
        const std::string readyName = "volkit-test-ready-" + tag;
        const std::string releaseName = "volkit-test-release-" + tag;
        ready_ = ::CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
        release_ = ::CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
        // The tool's path is quoted so that blanks in it do not split the command line.
        std::string command = std::string("\"") + VOLKIT_HOLD_LOCK_BIN + "\" " + kind + " " +
                              readyName + " " + releaseName;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        // If the process cannot start, holding_ stays false and process_ stays zeroed, so the
        // destructor skips the process.
        if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_))
            return;
        ::CloseHandle(process_.hThread);
        // Waits for either the ready event or the child's exit; holding is true only when ready
        // came first, since an exit returns WAIT_OBJECT_0 + 1 and the 30 s timeout returns
        // WAIT_TIMEOUT.
        const HANDLE either[] = {ready_, process_.hProcess};
        holding_ = ::WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
    }
    // Terminates the child whether or not it has already ended, so no holder outlives its test.
    ~LockHolder() {
        if (process_.hProcess) {
            ::TerminateProcess(process_.hProcess, 1);
            ::WaitForSingleObject(process_.hProcess, 10000);
            ::CloseHandle(process_.hProcess);
        }
        ::CloseHandle(ready_);
        ::CloseHandle(release_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return holding_; }
    // Lets go as a finished conversation does; true once the process ended.
    bool release() {
        ::SetEvent(release_);
        return ::WaitForSingleObject(process_.hProcess, 30000) == WAIT_OBJECT_0;
    }
    // Dies holding it, as a crashed program would.
    bool kill() {
        return ::TerminateProcess(process_.hProcess, 9) &&
               ::WaitForSingleObject(process_.hProcess, 30000) == WAIT_OBJECT_0;
    }

private:
    HANDLE ready_ = nullptr;
    HANDLE release_ = nullptr;
    PROCESS_INFORMATION process_{};
    // True only once the child signalled ready within 30 s.
    bool holding_ = false;
};

// Covers both ways the other holder's conversation can end: this process is refused while it
// holds, and gets the lock after a release or a kill.
TEST(WindowsLocks, ConversationOfAnotherProcessKeepsThisOneOut) {
    TempDir dir;
    const fs::path image = patternImage(dir, "disk.img", 8);
    DriveFiles files(image.string());
    NoSleep noSleep;
    const DrivePtr mine = openDrive(0);
    ASSERT_NE(mine, nullptr);

    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "holder killed" : "holder finished");
        LockHolder other("conversation");
        ASSERT_TRUE(other.holding());
        EXPECT_FALSE(mine->lockConversation()) << "refused after a bounded wait";
        ASSERT_TRUE(crash ? other.kill() : other.release());
        ASSERT_TRUE(mine->lockConversation())
            << "a conversation ends with its process, however that ends";
        mine->unlockConversation();
    }
}

// A waiter thread is still blocked in PassLock after 300 ms while the other process holds the pass
// lock, and gets it once that process releases it or dies.
TEST(WindowsLocks, PassWaitsForAnotherProcesssPass) {
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "holder killed" : "holder finished");
        LockHolder other("pass");
        ASSERT_TRUE(other.holding());
        std::atomic<bool> held{false};
        std::thread waiter([&] {
            PassLock lock;
            // held is set only after the PassLock constructor has returned.
            held = lock.held();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(held) << "waits while the other pass runs";
        ASSERT_TRUE(crash ? other.kill() : other.release());
        waiter.join();
        EXPECT_TRUE(held);
    }
}

// chooseStateFolder takes the setting and the local application data folder: no setting, or an
// empty one, gives Local\volkit, while a setting gives itself; either folder is created with its
// parents.
TEST(WindowsStateFolder, LocalApplicationDataOrTheSetting) {
    TempDir root;
    const std::string local = (root.path / "Local").string();
    fs::create_directories(local);
    EXPECT_EQ(chooseStateFolder(nullptr, local), local + "\\volkit");
    EXPECT_TRUE(fs::is_directory(local + "\\volkit")) << "created";
    EXPECT_EQ(chooseStateFolder("", local), local + "\\volkit") << "an empty setting is unset";

    const std::string chosen = (root.path / "state" / "deep").string();
    EXPECT_EQ(chooseStateFolder(chosen.c_str(), local), chosen);
    EXPECT_TRUE(fs::is_directory(chosen)) << "created with its parents";

    std::ofstream(root.path / "plain") << "x";
    const std::string belowFile = (root.path / "plain" / "state").string();
    // A setting below a plain file cannot be created, so the result is "" with no fallback to
    // Local.
    EXPECT_EQ(chooseStateFolder(belowFile.c_str(), local), "")
        << "an unusable setting is not replaced by another folder";
    // A relative or empty local folder also gives "", and nothing is created under the working
    // folder.
    EXPECT_EQ(chooseStateFolder(nullptr, "relative\\Local"), "");
    EXPECT_EQ(chooseStateFolder(nullptr, ""), "");
    EXPECT_FALSE(fs::exists("relative")) << "nothing made in the working folder";

    // With VOLKIT_STATE_DIR unset, the real choice must still end in \volkit and exist.
    EnvVar unset("VOLKIT_STATE_DIR", std::nullopt);
    const std::string real = stateFolder();
    // The size is checked first, so the substr below always has a position to start from.
    EXPECT_GE(real.size(), 7u);
    EXPECT_EQ(real.substr(real.size() - 7), "\\volkit") << real;
    EXPECT_TRUE(fs::is_directory(real));
}

// The DLL itself, loaded by name as a program would: its export directory
// answers every name of the interface, and a discovery pass over image files
// with no controller behind them finds nothing and leaves every byte as it was.
TEST(WindowsDll, LoadsAndLeavesDisksWithoutAControllerUnchanged) {
    // Drive 0 is a 2^14-sector image holding a GPT with one partition from LBA 2048 to 8191,
    // written out sector by sector, and drive 1 is 8 MiB of zeros. Both files' bytes and the blank
    // file's write time are recorded before the DLL runs.
    TempDir dir;
    test::MemDisk gptDisk;
    gptDisk.sectors = 1 << 14;
    test::GptLayout layout;
    layout.parts = {{2048, 8191}};
    test::writeGpt(gptDisk, layout);
    const fs::path gpt = dir.path / "gpt.img";
    {
        std::ofstream out(gpt, std::ios::binary);
        for (std::uint64_t lba = 0; lba < gptDisk.sectors; ++lba) {
            const test::Sector s = gptDisk.sector(lba);
            out.write(reinterpret_cast<const char*>(s.data()), 512);
        }
    }
    const fs::path blank = dir.path / "blank.img";
    // One zero byte, then resize_file extends the file with zeros to 8 MiB, the same 16384 sectors
    // as the GPT image.
    std::ofstream(blank, std::ios::binary).put('\0');
    fs::resize_file(blank, 8u << 20);
    const Bytes gptBefore = fileBytes(gpt), blankBefore = fileBytes(blank);
    // Taken before the pass: the contents must come back equal while the write time moves, which
    // shows that a sector was written and then restored.
    const std::uint64_t blankWritten = writtenAt(blank);
    EnvVar drives("VOLKIT_DRIVES", gpt.string() + ";" + blank.string());

    HMODULE dll = ::LoadLibraryA(VOLKIT_DLL);
    ASSERT_NE(dll, nullptr) << VOLKIT_DLL;
    // Each name of the interface must resolve in the export table.
    for (const char* name : {"_InitAllController_",
                             "_GetControllerInfo_",
                             "_GetSataPortInfo_",
                             "_GetRaidPortInfo_",
                             "_GetAvailableDisks_",
                             "_GetAvailableRaids_",
                             "_GetAvailableFreeDisks_",
                             "_GetFirmwareInfo_",
                             "_ConfigRaid_",
                             "_CalculateRaidSize_",
                             "_GetDiskSmartInfo_",
                             "_GetRaidRebuildingPercentage_",
                             "_FirmwareUpdate_",
                             "_FirmwareUpdatePercentage_",
                             "_GetNotificationFlag_",
                             "_ControllerEvent_",
                             "_SetSpareDisk_",
                             "_SetVendorID_",
                             "_ModifyRaidModelName_",
                             "_ModifyRaidPassword_",
                             "_GetHwMonitorInfo_",
                             "_SetNotifyFlag_",
                             "_RebootSystem_",
                             "_SetAlarmMute_",
                             "_IdentifyDisk_",
                             "_SetRebuildPriority_",
                             "_SetStandbyTimer_",
                             "_IsFirmwareInfoMatched_",
                             "_ReadAESKeyInfo_",
                             "_WriteAESKeyInfo_",
                             "_ControllerSerialNum2Id_",
                             "_ShowControllerIndex_"})
        EXPECT_NE(::GetProcAddress(dll, name), nullptr) << name;

    using Init = std::uint8_t (*)(CtrlInfo*);
    // Through the generic function type, which any function pointer may take.
    const auto init = reinterpret_cast<Init>(
        reinterpret_cast<void (*)()>(::GetProcAddress(dll, "_InitAllController_")));
    ASSERT_NE(init, nullptr);
    // Every entry starts as 0x5A, so the zero check below shows that the pass cleared all eight,
    // not that they were zero already.
    CtrlInfo table[8];
    std::memset(table, 0x5A, sizeof table);
    // No controller stands behind either image, so the pass reports 0.
    EXPECT_EQ(init(table), 0);
    const CtrlInfo zero{};
    for (const CtrlInfo& c : table) EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
    ::FreeLibrary(dll);

    EXPECT_TRUE(fileBytes(gpt) == gptBefore) << "the borrowed sector was put back";
    EXPECT_TRUE(fileBytes(blank) == blankBefore) << "the borrowed sector was put back";
    EXPECT_NE(writtenAt(blank), blankWritten) << "a sector really was borrowed";
}

}  // namespace
