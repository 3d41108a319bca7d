// Every command the controller knows, described once: where its parameters
// go in the request, where the answer's payload starts, and whether an
// answer comes at all. The library's transport builds requests from it and
// the emulated controller accepts requests by it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace volkit::wire {

// How the parameter block of a command is laid out in the request.
enum class Placement : std::uint8_t {
    From16,         // the whole block from offset 16
    From12,         // the whole block from offset 12
    Up4At12,        // at most 4 bytes at 12; the rest is ignored
    FlagOnly,       // no parameters; byte 12 is 1
    Split4,         // 4 bytes at 12, the rest from 16
    Split2,         // 2 bytes at 12, the rest from 16
    FirstAlsoAt12,  // the whole block from 16, its first byte also at 12
    CallerFlag,     // the whole block from 16, byte 12 from the caller's flag
    EraseFlag,      // the whole block from 16, byte 12 set for a chip erase
};

struct CommandEntry {
    std::uint8_t cls;
    std::uint8_t code;
    const char* name;
    std::size_t payloadAt;  // where the answer's payload starts: 12 or 16
    Placement placement;
    bool answered;  // false: the request is the whole exchange
};

inline constexpr CommandEntry kCommands[] = {
    {1, 1, "GetChipInfo", 12, Placement::From16, true},
    {1, 2, "SetChipFeat", 12, Placement::From12, true},
    {1, 3, "ClearNotifyFlag", 12, Placement::From16, true},
    {1, 4, "AccessChipRegister", 12, Placement::Up4At12, true},
    {1, 5, "GetFirmwareFlag", 12, Placement::From16, true},
    {1, 6, "SetAlarmMute", 12, Placement::FlagOnly, true},
    {2, 1, "GetAllSataInfo", 16, Placement::From16, true},
    {2, 2, "GetSataPortInfo", 12, Placement::FirstAlsoAt12, true},
    {2, 3, "GetDiskSmart", 16, Placement::Split4, true},
    {2, 4, "SetRaidName", 12, Placement::Split2, true},
    {2, 6, "IdentifyDisk", 16, Placement::From16, true},
    {3, 1, "GetAllRaidInfo", 16, Placement::From16, true},
    {3, 2, "GetRaidPortInfo", 12, Placement::FirstAlsoAt12, true},
    {3, 4, "SetRaidConfig", 12, Placement::CallerFlag, false},
    {3, 6, "SetRaidPortSetting", 12, Placement::From12, true},
    {4, 1, "FlashAccess", 16, Placement::EraseFlag, true},
    {4, 4, "AccessKeyArea", 16, Placement::Split4, true},
};

// The command's description, or null for a command the controller does not know.
const CommandEntry* findCommand(std::uint8_t cls, std::uint8_t code);

// Where an answer's payload starts for any class and code: 16 for the
// commands that say so, 12 otherwise.
std::size_t payloadOffset(std::uint8_t cls, std::uint8_t code);

// Places the parameter block of the command into the plain request sector
// (512 bytes) by the command's placement; configFlag is byte 12 of a
// CallerFlag command. False when the block does not fit before the check word.
bool placeParameters(const CommandEntry& entry, std::uint8_t* plain, const std::uint8_t* params,
                     std::size_t n, std::uint8_t configFlag);

}  // namespace volkit::wire
