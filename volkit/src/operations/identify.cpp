#include "operations/identify.h"

#include <cstring>

#include "records/tables.h"
#include "transport/commands.h"
#include "transport/controller_link.h"
#include "transport/trace.h"
#include "transport/transport.h"
#include "volkit.h"

namespace volkit {
namespace {

namespace lt = lighttable;
// A port number selects the light beside it.
static_assert(VOLKIT_SATA_PORTS <= lt::kLights);

struct LightMemory {
    bool known = false;
    std::uint8_t modes[lt::kLights] = {};
};
LightMemory g_lights[kMaxControllers];

// Keeps the modes read before identify. A light already blinking for
// identify keeps the mode remembered when it was turned on, so that a second
// "on" before the "off" does not make blinking the mode to return to.
void remember(std::uint8_t ctrlIndex, const std::uint8_t* read) {
    LightMemory& m = g_lights[ctrlIndex];
    for (std::size_t i = 0; i < lt::kLights; ++i)
        if (!(m.known && read[i] == kLightIdentify)) m.modes[i] = read[i];
    m.known = true;
}

int lightsOn(const Conversation& c, std::uint8_t ctrlIndex, const std::uint8_t* ports,
             std::uint8_t count) {
    std::uint8_t table[kLightTableSize] = {};
    // An all-zero table selects no light and brings back the current modes.
    if (!identifyDisk(c, table)) return 0;
    remember(ctrlIndex, table + lt::kModes);
    std::memset(table, 0, sizeof table);
    for (std::size_t i = 0; i < count; ++i) {
        table[lt::kSelect + ports[i]] = lt::kSelected;
        table[lt::kModes + ports[i]] = kLightIdentify;
    }
    return identifyDisk(c, table);
}

int lightsOff(const Conversation& c, std::uint8_t ctrlIndex) {
    std::uint8_t table[kLightTableSize] = {};
    std::memset(table + lt::kSelect, lt::kSelected, lt::kLights);
    std::memcpy(table + lt::kModes, g_lights[ctrlIndex].modes, lt::kLights);
    return identifyDisk(c, table);
}

}  // namespace

const std::uint8_t* rememberedLightModes(std::uint8_t ctrlIndex) {
    return g_lights[ctrlIndex].modes;
}

void resetLightModes() {
    for (LightMemory& m : g_lights) m = LightMemory{};
}

}  // namespace volkit

using namespace volkit;

extern "C" VOLKIT_API int _IdentifyDisk_(int32_t mode, uint8_t ctrlIndex, const uint8_t* ports,
                                         uint8_t count) {
    if (ctrlIndex >= kMaxControllers) return 0;
    const bool on = mode == 1;
    if (on && count > 0 && !ports) return 0;
    // Only SATA ports have a light to pick; a larger number would select
    // bytes of the table that are not lights.
    if (on)
        for (std::size_t i = 0; i < count; ++i)
            if (ports[i] >= VOLKIT_SATA_PORTS) return 0;
    return withController(
        ctrlIndex, {.operation = "IdentifyDisk", .floor = kLockFloor}, [&](const Conversation& c) {
            return on ? lightsOn(c, ctrlIndex, ports, count) : lightsOff(c, ctrlIndex);
        });
}
