// The emulator's state file: a description that loads must be one the model
// can run on (records built, time run, disks pulled and plugged back) and
// must save as it loaded; one that does not load is refused with a reason.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "enclosure.h"
#include "json_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false);
    if (j.is_discarded()) return 0;
    emu::State s;
    try {
        s = emu::stateFromJson(j);
    } catch (const emu::StateError& e) {
        if (std::string_view(e.what()).empty()) std::abort();
        return 0;
    }
    // What loads saves as it loaded.
    const nlohmann::json saved = emu::stateToJson(s);
    if (emu::stateToJson(emu::stateFromJson(saved)) != saved) std::abort();

    emu::Enclosure e;
    e.with([&](emu::Model& m) {
        m.state = std::move(s);
        (void)m.chipInfo();
        for (int p = 0; p < emu::kSataPorts; ++p) {
            (void)m.diskRecord(p);
            (void)m.sataPortRecord(p);
        }
        for (int r = 0; r < emu::kRaidPorts; ++r) {
            (void)m.raidPortRecord(r);
            (void)m.arraySummary(r);
        }
    });
    for (const auto& d : e.drives()) {
        emu::wire::Sector sector{};
        (void)e.read(d.name, 0, sector);
        (void)e.read(d.name, d.sectors ? d.sectors - 1 : 0, sector);
    }
    e.advance(3600 * 1000);
    for (int p = 0; p < emu::kSataPorts; ++p) {
        const auto disk = e.with([&](emu::Model& m) { return m.state.ports[std::size_t(p)]; });
        if (!disk || !e.unplug(p)) continue;
        (void)e.drives();
        e.plug(p, emu::DiskRecipe{disk->model, disk->serial, disk->sizeUnits, disk->firmware});
    }
    e.advance(3600 * 1000);
    (void)e.with([](emu::Model& m) { return emu::jsonText(emu::stateToJson(m.state)); });
    return 0;
}
