/*
 * Builds ready-made enclosure contents: disk recipes whose model, firmware and serial follow from
 * the port index, disks plugged with their notifications cleared, and arrays created straight
 * through the model. The sample and showcase layouts call disks before array, so the ports are
 * filled before any array is made.
 */
#include "scenario.h"

#include <cstdio>

namespace emu::scenario {
namespace {

const char* const kModels[] = {"Calder CX2000 SATA", "Marlin M4T-7200", "Tessen T3000 NAS",
                               "Orvik OV4000 Pro", "Calder CX1000 SATA"};
const char* const kFirmware[] = {"CX21A004", "MT47B210", "TN30C001", "OV40D115", "CX10A002"};

}  // namespace

std::uint32_t unitsFromTB(double tb) {
    // Truncates to whole 32 MiB units, so 2 TB gives 2e12 / 33554432 = 59604.6, stored as 59604.
    return static_cast<std::uint32_t>(tb * 1e12 / (32.0 * 1024 * 1024));
}

DiskRecipe disk(int index, double tb) {
    const auto i = static_cast<std::size_t>(index) % 5;
    char serial[24];
    // For index 0 the parts are WX, 00, 03A7 (0x3A7 masked to 16 bits) and 733103 (104729 × 7 mod
    // 1000000), giving WX0003A7733103.
    std::snprintf(serial, sizeof serial, "WX%02d%04X%06u", index, 0x3A7 * (index + 1) & 0xFFFF,
                  static_cast<unsigned>(104729u * static_cast<unsigned>(index + 7) % 1000000u));
    return DiskRecipe{kModels[i], serial, unitsFromTB(tb), kFirmware[i]};
}

void disks(Enclosure& e, const std::vector<double>& tb) {
    for (std::size_t p = 0; p < tb.size() && p < kSataPorts; ++p)
        e.plug(static_cast<int>(p), disk(static_cast<int>(p), tb[p]));
    e.with([](Model& m) { m.state.chip.notify = {}; });
}

int array(Enclosure& e, std::uint8_t level, const std::vector<int>& ports,
          const std::vector<int>& spares, const std::string& name) {
    return e.with([&](Model& m) { return m.createArray(level, ports, spares, name); });
}

void sample(Enclosure& e) {
    disks(e, {2, 2, 3, 4});
    array(e, kRaid1, {0, 1});
}

void showcase(Enclosure& e) {
    disks(e, {2, 2, 3, 4});
    array(e, kRaid1, {0, 1}, {2});
}

}  // namespace emu::scenario
