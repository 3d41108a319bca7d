// The controller model: its state and every rule that changes it (commands,
// configuration tables, hot-plug, rebuilds, firmware identity). It knows
// nothing of sectors or drives; the enclosure feeds it requests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "state.h"
#include "wire.h"
#include "wire/array_summary_layout.h"
#include "wire/chip_info_layout.h"
#include "wire/disk_record_layout.h"
#include "wire/raid_port_layout.h"
#include "wire/sata_port_layout.h"

namespace emu {

// What the controller says to one request.
struct Answer {
    bool reply = true;  // false: nothing is written back (the configuration command)
    std::uint8_t status = 0;
    std::vector<std::uint8_t> payload;
};

// Status codes of refused commands.
inline constexpr std::uint8_t kStatusBadParameter = 0x01;
inline constexpr std::uint8_t kStatusNoDisk = 0x02;

// A drive the enclosure presents to the host.
struct DriveDesc {
    std::string name;  // "raid<r>" for an array, "sata<p>" for a free disk
    std::string key;   // names its data: "array-<serial>" or "disk-<serial>"
    std::uint64_t sectors = 0;
};

struct DiskRecipe {
    std::string model;
    std::string serial;
    std::uint32_t sizeUnits = 0;  // 32 MiB units
    std::string firmware = "VK1.0400";
};

class Model {
public:
    State state;

    // Carries out a well-formed request of a known command.
    Answer handle(const wire::Request& r);

    // Drives presented to the host: arrays first (by RAID port), then free
    // disks (by SATA port).
    std::vector<DriveDesc> drives() const;

    // Events.
    bool plug(int port, const DiskRecipe& disk);  // false when the port is taken or invalid
    bool unplug(int port);                        // false when the port is empty
    void pressButton();
    void raiseSataError(std::uint8_t portMask);
    void advance(std::uint64_t ms);  // emulator time: rebuilds progress

    // Applies a configuration table (as the configuration command carries
    // it). False, with state.lastConfigError set, when it was refused; the
    // state is then unchanged.
    bool applyConfig(std::span<const std::uint8_t> table, std::uint8_t applyFlag);

    // Creates an array directly, for setting up scenarios: the same rules as
    // a configuration table. Members use page 0 and their whole disk (the
    // smallest member's size). Returns the RAID port, or -1.
    int createArray(std::uint8_t level, const std::vector<int>& ports,
                    const std::vector<int>& spares = {}, const std::string& name = "");

    // Payload blocks, as the status commands send them.
    std::array<std::uint8_t, volkit::chipinfo::kSize> chipInfo() const;
    std::array<std::uint8_t, volkit::diskrec::kSize> diskRecord(int port) const;
    std::array<std::uint8_t, volkit::sataport::kSize> sataPortRecord(int port) const;
    std::array<std::uint8_t, volkit::raidport::kSize> raidPortRecord(int raid) const;
    std::array<std::uint8_t, volkit::arraysum::kSize> arraySummary(int raid) const;

    // Port state as the disk record reports it: 0 no disk, 1 free, 2 holds pages.
    std::uint8_t portState(int port) const;
    // Recomputes an array's status from its members and starts a rebuild onto
    // a spare when one is there.
    void refreshArray(int raid);
    // Total against which rebuild progress is measured.
    static std::uint32_t rebuildTotal(const Array& a);
    // Takes the reported firmware identity from the boot bank when it holds
    // a valid image.
    void refreshFirmwareIdentity();

private:
    Answer chipCommand(const wire::Request& r);
    Answer sataCommand(const wire::Request& r);
    Answer raidCommand(const wire::Request& r);
    Answer flashCommand(const wire::Request& r);
    void setNotify(int byte, std::uint8_t bits) {
        state.chip.notify[static_cast<std::size_t>(byte)] |= bits;
    }
    std::string defaultArrayName(const Array& a) const;

    // Names sent with the set-name command, waiting for the configuration
    // that creates an array whose first member is on that port and page.
    std::map<std::pair<int, int>, std::string> pendingNames_;
};

// Level names used for defaults and for status output.
std::string levelName(std::uint8_t level, std::size_t members);

}  // namespace emu
