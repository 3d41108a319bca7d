/*
 * Defines the process-wide tables declared in tables.h with their load-time values, and gives
 * resetTables to restore them. Every table is zero at load except g_TakeNew and
 * g_FirstChangeLatch, which start at 1.
 */
#include "records/tables.h"

#include <cstring>

#include "records/quiet_drives.h"

namespace volkit {

CtrlInfo g_CtrlInfo[kMaxControllers];
CtrlDriveEntry CtrlDrive[kMaxControllers];
ChipIdSlot g_stChipIdSlot[kMaxControllers];
std::uint32_t CtrlInUse[kMaxControllers];
std::uint32_t CtrlSerial[kMaxControllers];
std::uint8_t g_PrePassword[kPorts][8];
std::uint8_t g_PreRebuildPriority[kPorts];
std::uint16_t g_PreStandbyTimer[kPorts];
CtrlInfo g_BaselineInfo[kMaxControllers];

std::uint32_t FirstInit = 0;
std::uint32_t g_ConfigRaid = 0;
std::uint8_t g_TakeNew = 1;
std::uint8_t g_ControllerCount = 0;
std::uint32_t g_RescanRequest = 0;
std::uint32_t g_RebuildPercentage = 0;
std::uint32_t g_FirstChangeLatch = 1;
std::uint8_t g_FirstChangeMask = 0;

// Each scalar assignment must match its definition above, and a new table needs its own line here,
// or a test scenario inherits the previous one's state.
void resetTables() {
    FirstInit = 0;
    g_ConfigRaid = 0;
    g_TakeNew = 1;
    g_ControllerCount = 0;
    g_RescanRequest = 0;
    g_RebuildPercentage = 0;
    g_FirstChangeLatch = 1;
    g_FirstChangeMask = 0;
    std::memset(g_CtrlInfo, 0, sizeof g_CtrlInfo);
    std::memset(CtrlDrive, 0, sizeof CtrlDrive);
    std::memset(g_stChipIdSlot, 0, sizeof g_stChipIdSlot);
    std::memset(CtrlInUse, 0, sizeof CtrlInUse);
    std::memset(CtrlSerial, 0, sizeof CtrlSerial);
    std::memset(g_PrePassword, 0, sizeof g_PrePassword);
    std::memset(g_PreRebuildPriority, 0, sizeof g_PreRebuildPriority);
    std::memset(g_PreStandbyTimer, 0, sizeof g_PreStandbyTimer);
    std::memset(g_BaselineInfo, 0, sizeof g_BaselineInfo);
    // This also forgets the drives QuietDrives remembered between passes.
    quietDrives().reset();
}

}  // namespace volkit
