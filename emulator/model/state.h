// The controller's state: chip, SATA ports with their disks, RAID ports with
// their arrays, lights, buzzer, key area and flash. Plain data; the rules
// that change it live in the files named after each concern.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flash.h"
#include "smart.h"
#include "wire/chip_info_layout.h"
#include "wire/light_table_layout.h"
#include "wire/raid_port_layout.h"

namespace emu {

inline constexpr int kSataPorts = 5;
inline constexpr int kRaidPorts = 5;
inline constexpr int kMaxMembers = 5;
inline constexpr std::uint8_t kNoMember = 15;  // member index of a spare, rebuild target none
inline constexpr std::uint64_t kUnitSectors = 65536;  // one size unit is 32 MiB
inline constexpr std::uint32_t kDefaultVendor = 0x871F4054u;

// RAID levels as the controller stores them (RAID 10 is level 1 with four members).
enum Level : std::uint8_t { kRaid0 = 0, kRaid1 = 1, kJbod = 2, kRaid3 = 3, kClone = 4, kRaid5 = 5 };
// Array status.
enum Status : std::uint8_t { kBroken = 0, kDegraded = 1, kRebuilding = 2, kNormal = 3 };
// Page kinds of a disk.
enum PageKind : std::uint8_t { kPageUnused = 0, kPageMember = 2, kPageSpare = 3 };

// One segment of a disk given to an array. The array's serial is kept on the
// disk, as the metadata a real controller writes there, so a pulled member
// can be recognised when it comes back.
struct Page {
    std::uint8_t kind = kPageUnused;
    std::uint8_t raid = 0;
    std::uint8_t member = 0;  // kNoMember for a spare
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    std::string arraySerial;
};

struct Disk {
    std::string model;
    std::string serial;
    std::string firmware = "VK1.0400";
    std::uint32_t sizeUnits = 0;
    std::array<Page, 2> pages{};
    SmartState smart;

    bool holdsPages() const { return pages[0].kind != kPageUnused || pages[1].kind != kPageUnused; }
};

// Member states, as the member block reports them.
enum MemberState : std::uint8_t { kMemberMissing = 0, kMemberOnline = 1, kMemberRebuilding = 2 };

struct Member {
    std::uint8_t state = kMemberOnline;
    std::uint8_t port = 0;
    std::uint8_t page = 0;
    std::uint32_t base = 0;
    std::uint32_t size = 0;
};

struct Array {
    std::string name;
    std::string serial;
    std::uint8_t level = kRaid0;
    std::uint8_t status = kNormal;
    std::uint32_t capacity = 0;
    std::uint16_t flags = 0;  // 0x01: created with the alternative option
    std::uint16_t optionValue = 0;
    std::array<std::uint8_t, 8> tag{};
    std::vector<Member> members;
    std::uint8_t rebuildTarget = kNoMember;
    std::uint32_t rebuildProgress = 0;
    double rebuildCarry = 0;  // fraction of a unit not yet credited
    std::uint8_t priorityBits = 0x10;
    std::uint16_t standbyTimer = 0;
    std::array<std::uint8_t, volkit::raidport::kPasswordSize> password{};
    std::string secondName;
};

struct Voltage {
    std::uint8_t low = 0, high = 0, reading = 0, scale = 0;
};

struct Chip {
    std::uint16_t chipId = 0;
    std::uint32_t serial = 0x00A51C07;
    std::uint32_t vendor = kDefaultVendor;
    std::uint8_t chipVersion = 0x12;
    std::uint8_t flashModeBits = volkit::chipinfo::kFlashTwoBanks;
    std::uint16_t firmwareVersion = 0x0132;
    std::uint16_t firmwareDate = 0x2406;
    std::array<std::uint8_t, volkit::chipinfo::kFeaturesSize> featureBytes{0x31, 0x01, 0x40, 0x00};
    std::string idString0 = "VK-ENC5 RAID FW";
    std::string idString1 = "build 0132";
    std::array<std::uint8_t, volkit::chipinfo::kSignatureSize> signature{0xB6, 0xAD, 0xBE, 0xC7,
                                                                         0x9A, 0x8B, 0xCD, 0xCE};
    std::uint8_t byte164 = 0;  // 0x20 marks a blank controller
    bool monitor = true;
    std::uint8_t monitorCaps = 0x30;
    std::int32_t voltMultiplier = 16;
    std::uint8_t temperature = 38;
    std::array<Voltage, 3> volts{
        {{190, 210, 200, 0x16}, {176, 200, 188, 0x40}, {196, 216, 206, 0x10}}};
    std::uint8_t fanExponent = 2;
    std::uint8_t fanCount = 0x80;
    std::array<std::uint8_t, volkit::chipinfo::kNotifySize> notify{};
    std::uint8_t firmwareFlag = 0;
    std::uint8_t bootBank = 0;
    bool buzzerMuted = false;
    std::array<std::uint8_t, volkit::lighttable::kLights> lights{2, 2, 2, 2, 2, 2};
    std::array<std::uint8_t, 128> keyArea{};
    std::map<std::uint16_t, std::uint8_t> registers;
};

// Notification bytes of the chip information block.
inline constexpr int kNotifySataChanged = volkit::chipinfo::notify::kSataChanged;
inline constexpr int kNotifySataError = volkit::chipinfo::notify::kSataError;
inline constexpr int kNotifyRaidChanged = volkit::chipinfo::notify::kRaidChanged;
inline constexpr int kNotifyRaidUpdated = volkit::chipinfo::notify::kRaidUpdated;
inline constexpr int kNotifyButton = volkit::chipinfo::notify::kButton;
inline constexpr std::uint8_t kButtonBit = volkit::chipinfo::notify::kButtonBit;

struct State {
    Chip chip;
    std::array<std::optional<Disk>, kSataPorts> ports;
    std::array<std::optional<Array>, kRaidPorts> arrays;
    std::map<std::string, Disk> shelf;  // pulled disks by serial, with their metadata
    Flash flash;
    std::uint32_t nextArrayNumber = 1;    // source of array serials
    double rebuildUnitsPerSecond = 2000;  // rebuild speed in size units
    std::uint64_t nowMs = 0;              // emulator time
    std::uint8_t lastApplyFlag = 0;       // byte 12 of the last configuration
    std::string lastConfigError;          // why the last configuration was refused, or empty
};

}  // namespace emu
