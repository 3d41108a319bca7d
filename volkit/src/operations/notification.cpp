// Pending controller notifications, and the re-handshake that brings back a
// controller which stopped answering.
#include <cstring>

#include "operations/monitor.h"
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_drive.h"
#include "transport/mailbox.h"
#include "transport/trace.h"
#include "transport/transport.h"

using namespace volkit;

namespace {

// Event code, SATA error bits and acknowledgement for the pending bytes
// N0-N9. Returns found.
int decide(const std::uint8_t* n, NotifyEvent& ev, std::uint8_t (&ack)[kNotifyFlagsSize]) {
    std::memset(ack, 0xFF, sizeof ack);
    if (n[9] & 0x40) {
        trace("One button pressed = 0x%X\n", n[9]);
        std::memset(ack, 0, sizeof ack);
        ack[9] = 0x40;
        ev.Code = 3;
        return 1;
    }
    int found = 0;
    std::uint8_t code = 0;
    if (n[2] & 0x3F) {
        found = 1;
        code = 2;
        ev.SataErrorBits = n[2];
    }
    if (n[0] & 0x3F) {
        trace("SATA port changed = 0x%X\n", n[0]);
        found = 1;
        code = 4;
        if (g_FirstChangeLatch == 1) {
            g_FirstChangeMask = n[0];
            g_FirstChangeLatch = 0;
        }
    }
    if (n[4] & 0x1F) {
        trace("RAID port changed = 0x%X\n", n[4]);
        found = 1;
        code = 4;
    }
    if ((n[5] & 0x1F) && found == 0) {
        trace("RAID port updated = 0x%X\n", n[5]);
        found = 1;
        code = 1;
    }
    if (code == 4 && n[2] != 0) code = 5;
    ev.Code = code;
    return found;
}

}  // namespace

extern "C" VOLKIT_API int _GetNotificationFlag_(uint8_t ctrlIndex, NotifyEvent* event,
                                                HwMonitorInfo* monitor) {
    if (ctrlIndex >= kMaxControllers || !event || !monitor) return 0;
    trace("GetNotificationFlag enter\n");
    std::memset(event, 0, sizeof *event);
    ControllerHandle c = openController(ctrlIndex, "GetNotificationFlag");
    if (!c) return 0;
    Drive& d = *c.drive;
    const std::uint32_t lock = c.lock;
    std::uint8_t chip[kChipInfoSize];
    if (getChipInfo(d, lock, g_SeqId, chip)) {
        const HwMonitorInfo m = monitorFromChipInfo(chip);
        if (m.MonitorValid) {
            trace("FanSpeed    = %d\n", static_cast<int>(m.FanSpeed));
            trace("Temperature = %d\n", m.Temperature);
            trace("Voltage1    = %d\n", static_cast<int>(m.Voltage1));
            trace("Voltage2    = %d\n", static_cast<int>(m.Voltage2));
            trace("Voltage3    = %d\n", static_cast<int>(m.Voltage3));
        }
        std::memcpy(monitor, &m, sizeof m);
        std::uint8_t ack[kNotifyFlagsSize];
        NotifyEvent ev{};
        const int found = decide(chip + 484, ev, ack);
        std::memcpy(event, &ev, sizeof ev);
        if (found && !clearNotifyFlag(d, lock, g_SeqId, ack)) {
            c.drive.reset();
            trace("GetNotificationFlag: InvokeCommand failed-2!\n");
            return 0;
        }
        trace("GetNotificationFlag exit\n");
        return found;
    }
    // The controller stopped answering: find the mailbox again, as after a
    // reset or a changed partition table, and hand back the new lock sector.
    MailboxSession again(d, 1, chip);
    if (again.state() != MailboxSession::State::Answered) return 0;
    CtrlDrive[ctrlIndex].nLockSector = again.lockSector();
    return 1;
}
