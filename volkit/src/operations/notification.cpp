// Pending controller notifications, and the re-handshake that brings back a
// controller which stopped answering.
#include <cstring>

#include "operations/monitor.h"
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/mailbox.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "wire/chip_info_layout.h"

using namespace volkit;

namespace {

// The pending bytes N0-N9 of the chip information, and the bits of each that
// count: the low six of the SATA bytes, the low five (one per RAID port) of
// the RAID bytes.
using namespace chipinfo::notify;
constexpr std::size_t kSataErrors = kSataError;
constexpr std::size_t kButtons = kButton;

// Event code, SATA error bits and acknowledgement for the pending bytes
// N0-N9. Returns found.
int decide(const std::uint8_t* n, NotifyEvent& ev, std::uint8_t (&ack)[kNotifyFlagsSize]) {
    std::memset(ack, 0xFF, sizeof ack);
    if (n[kButtons] & kButtonBit) {
        trace("One button pressed = 0x%X\n", n[kButtons]);
        // Only the button is acknowledged; the rest stays pending.
        std::memset(ack, 0, sizeof ack);
        ack[kButtons] = kButtonBit;
        ev.Code = VOLKIT_NOTIFY_BUTTON;
        return 1;
    }
    int found = 0;
    std::uint8_t code = VOLKIT_NOTIFY_NONE;
    if (n[kSataErrors] & kSataPortBits) {
        found = 1;
        code = VOLKIT_NOTIFY_SATA_ERROR;
        ev.SataErrorBits = n[kSataErrors];
    }
    if (n[kSataChanged] & kSataPortBits) {
        trace("SATA port changed = 0x%X\n", n[kSataChanged]);
        found = 1;
        code = VOLKIT_NOTIFY_PORT_CHANGED;
        if (g_FirstChangeLatch == 1) {
            g_FirstChangeMask = n[kSataChanged];
            g_FirstChangeLatch = 0;
        }
    }
    if (n[kRaidChanged] & kRaidPortBits) {
        trace("RAID port changed = 0x%X\n", n[kRaidChanged]);
        found = 1;
        code = VOLKIT_NOTIFY_PORT_CHANGED;
    }
    if ((n[kRaidUpdated] & kRaidPortBits) && found == 0) {
        trace("RAID port updated = 0x%X\n", n[kRaidUpdated]);
        found = 1;
        code = VOLKIT_NOTIFY_RAID_UPDATED;
    }
    if (code == VOLKIT_NOTIFY_PORT_CHANGED && n[kSataErrors] != 0)
        code = VOLKIT_NOTIFY_CHANGED_ERROR;
    ev.Code = code;
    return found;
}

}  // namespace

extern "C" VOLKIT_API int _GetNotificationFlag_(uint8_t ctrlIndex, NotifyEvent* event,
                                                HwMonitorInfo* monitor) {
    if (ctrlIndex >= kMaxControllers || !event || !monitor) return 0;
    trace("GetNotificationFlag enter\n");
    std::memset(event, 0, sizeof *event);
    ControllerLink link(ctrlIndex, {.operation = "GetNotificationFlag"});
    if (!link) return 0;
    const Conversation& c = link.conversation();
    std::uint8_t chip[kChipInfoSize];
    if (getChipInfo(c, chip)) {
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
        const int found = decide(chip + chipinfo::kNotify, ev, ack);
        std::memcpy(event, &ev, sizeof ev);
        if (found && !clearNotifyFlag(c, ack)) {
            link.close();
            trace("GetNotificationFlag: InvokeCommand failed-2!\n");
            return 0;
        }
        trace("GetNotificationFlag exit\n");
        return found;
    }
    // The controller stopped answering: find the mailbox again, as after a
    // reset or a changed partition table, and hand back the new lock sector.
    MailboxSession again(link.drive(), 1, chip, true);
    if (again.state() != MailboxSession::State::Answered) return 0;
    CtrlDrive[ctrlIndex].nLockSector = again.lockSector();
    return 1;
}
