// The library's process-wide tables, created zeroed at load and indexed by
// controller index 0-7 unless said otherwise. The tables the trace lines
// name keep those names (CtrlDrive, FirstInit, g_CtrlInfo, ...); the others
// follow the g_ form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "volkit.h"

namespace volkit {

inline constexpr int kMaxControllers = 8;
inline constexpr int kPorts = 5;

// Where a registered controller is reached.
struct VOLKIT_PACKED CtrlDriveEntry {
    std::uint32_t nLockSector;
    std::uint8_t Ordinal;  // order of registration in the pass
    char DrivePath[128];
    std::uint16_t ChipId;
};
static_assert(sizeof(CtrlDriveEntry) == 135);
static_assert(offsetof(CtrlDriveEntry, Ordinal) == 4);
static_assert(offsetof(CtrlDriveEntry, DrivePath) == 5);
static_assert(offsetof(CtrlDriveEntry, ChipId) == 133);

struct VOLKIT_PACKED ChipIdSlot {
    std::uint8_t Reserved[60];
    std::uint8_t Used;
    std::uint8_t ConfigRaid;  // a configuration for this chip is pending
    std::uint16_t ChipID;     // 10 + slot number
};
static_assert(sizeof(ChipIdSlot) == 64);
static_assert(offsetof(ChipIdSlot, Used) == 60);
static_assert(offsetof(ChipIdSlot, ConfigRaid) == 61);
static_assert(offsetof(ChipIdSlot, ChipID) == 62);

extern CtrlInfo g_CtrlInfo[kMaxControllers];
extern CtrlDriveEntry CtrlDrive[kMaxControllers];
extern ChipIdSlot g_stChipIdSlot[kMaxControllers];
extern std::uint32_t CtrlInUse[kMaxControllers];
extern std::uint32_t CtrlSerial[kMaxControllers];
// Previous settings per RAID port, shared by all controllers.
extern std::uint8_t g_PrePassword[kPorts][8];
extern std::uint8_t g_PreRebuildPriority[kPorts];
extern std::uint16_t g_PreStandbyTimer[kPorts];
// Reference copy of each controller's record for change detection.
extern CtrlInfo g_BaselineInfo[kMaxControllers];

// Discovery and query state.
extern std::uint32_t FirstInit;     // completed discovery passes
extern std::uint32_t g_ConfigRaid;  // a configuration is pending
// Traced by every pass; nothing asks for a full scan, so it stays 0.
inline constexpr std::uint32_t DoScan = 0;
extern std::uint8_t g_TakeNew;             // the baseline takes the fresh record
extern std::uint8_t g_ControllerCount;     // result of the last completed pass
extern std::uint32_t g_RescanRequest;      // set by SetNotifyFlag, cleared by a pass
extern std::uint32_t g_RebuildPercentage;  // last GetRaidRebuildingPercentage result
// The first SATA port change since the last ControllerEvent: part of the
// library's documented state, though nothing inside the library reads it.
extern std::uint32_t g_FirstChangeLatch;  // 1 until a SATA port change is seen
extern std::uint8_t g_FirstChangeMask;    // the ports of that first change

// Back to the state at load; for tests, which run many scenarios in one process.
void resetTables();

}  // namespace volkit
