// Muting the enclosure's buzzer.
#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "volkit.h"

using namespace volkit;

// The lambda runs setAlarmMute on the conversation it is handed; the result of withController is
// returned unchanged, with kLockFloor as the floor.
extern "C" VOLKIT_API int _SetAlarmMute_(uint8_t ctrlIndex) {
    return withController(ctrlIndex, {.operation = "SetAlarmMute", .floor = kLockFloor},
                          [](const Conversation& c) { return setAlarmMute(c); });
}
