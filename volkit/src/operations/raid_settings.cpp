/*
 * Changes one setting of one RAID port per call. Each exported call checks the controller index
 * and port, builds a zeroed port-setting block carrying the port and a setting code, fills only
 * that setting's field, and sends it through setRaidPortSetting under withController. Every other
 * field of the block goes out as zero.
 */
#include "operations/raid_settings.h"

#include <cstring>

#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "volkit.h"
#include "wire/le.h"
#include "wire/port_setting_layout.h"

namespace volkit {

namespace ps = portsetting;

std::uint16_t rebuildPriorityWord(std::uint8_t level) {
    // The inverse of the priority byte's decoding: level 1 is bit 0x40 of
    // the high byte, level 5 bit 0x04.
    if (level < 1 || level > 5) return 0;
    // Example: level 1 gives 0x8000>>1 = 0x4000, and level 5 gives 0x0400. A level out of range
    // gives 0.
    return static_cast<std::uint16_t>(0x8000u >> level);
}

void portSettingsBlock(std::uint8_t raidPort, std::uint8_t code,
                       std::uint8_t (&block)[kPortSettingSize]) {
    // Zeroing first keeps the fields this request does not set at 0.
    std::memset(block, 0, sizeof block);
    block[ps::kRaidPort] = raidPort;
    block[ps::kCode] = code;
}

namespace {

int sendSetting(const char* name, std::uint8_t ctrlIndex,
                const std::uint8_t (&block)[kPortSettingSize]) {
    // The result is withController's, which is the setting command's result when the controller
    // was reached.
    return withController(ctrlIndex, {.operation = name},
                          [&](const Conversation& c) { return setRaidPortSetting(c, block); });
}

bool validTarget(std::uint8_t ctrlIndex, std::uint8_t raidPort) {
    // Both indexes must be in range. The port is checked against the RAID port count.
    return ctrlIndex < kMaxControllers && raidPort < VOLKIT_RAID_PORTS;
}

}  // namespace
}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _ModifyRaidPassword_(uint8_t ctrlIndex, uint8_t raidPort,
                                               const uint8_t* password8) {
    if (!validTarget(ctrlIndex, raidPort) || !password8) return 0;
    std::uint8_t block[kPortSettingSize];
    portSettingsBlock(raidPort, setting::kPassword, block);
    // Exactly kPasswordSize bytes are read from the caller's buffer.
    std::memcpy(block + ps::kPassword, password8, ps::kPasswordSize);
    return sendSetting("ModifyRaidPassword", ctrlIndex, block);
}

extern "C" VOLKIT_API int _ModifyRaidModelName_(uint8_t ctrlIndex, uint8_t raidPort,
                                                const uint8_t* buffer) {
    if (!validTarget(ctrlIndex, raidPort) || !buffer) return 0;
    std::uint8_t block[kPortSettingSize];
    portSettingsBlock(raidPort, setting::kModelName, block);
    // The caller's buffer carries the model name at 8-47 and the second
    // name field at 48-71.
    constexpr std::size_t kCallerModel = 8;
    // The second name starts right after the model field, so with a 40-byte model it starts at
    // caller offset 48.
    constexpr std::size_t kCallerSecondName = kCallerModel + ps::kModelSize;
    std::memcpy(block + ps::kModel, buffer + kCallerModel, ps::kModelSize);
    std::memcpy(block + ps::kSecondName, buffer + kCallerSecondName, ps::kSecondNameSize);
    return sendSetting("ModifyRaidModelName", ctrlIndex, block);
}

extern "C" VOLKIT_API int _SetRebuildPriority_(uint8_t ctrlIndex, uint8_t raidPort, uint8_t level) {
    if (!validTarget(ctrlIndex, raidPort)) return 0;
    std::uint8_t block[kPortSettingSize];
    portSettingsBlock(raidPort, setting::kRebuildPriority, block);
    // Stored little-endian. A bad level is not refused; it sends a word of 0.
    le::store16(block + ps::kRebuildPriority, rebuildPriorityWord(level));
    return sendSetting("SetRebuildPriority", ctrlIndex, block);
}

extern "C" VOLKIT_API int _SetStandbyTimer_(uint8_t ctrlIndex, uint8_t raidPort, uint16_t timer) {
    if (!validTarget(ctrlIndex, raidPort)) return 0;
    std::uint8_t block[kPortSettingSize];
    portSettingsBlock(raidPort, setting::kStandbyTimer, block);
    // The timer value is passed through unchanged, little-endian.
    le::store16(block + ps::kStandbyTimer, timer);
    return sendSetting("SetStandbyTimer", ctrlIndex, block);
}
