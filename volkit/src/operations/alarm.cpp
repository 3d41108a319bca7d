// Muting the enclosure's buzzer.
#include "transport/device_frame.h"
#include "transport/transport.h"
#include "volkit.h"

using namespace volkit;

extern "C" VOLKIT_API int _SetAlarmMute_(uint8_t ctrlIndex) {
    return withControllerDrive(
        "SetAlarmMute", ctrlIndex, kSettingsMinLock,
        [](Drive& d, std::uint32_t lock) { return setAlarmMute(d, lock, g_SeqId); });
}
