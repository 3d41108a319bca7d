// The emulator's control language, on the sample enclosure: a text is
// carried out whole or refused with the enclosure unchanged, and a refusal
// stays short whatever the text held.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "control.h"
#include "json_state.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One enclosure for the process, put back to the sample before each input:
    // building one is far slower than the text it is given.
    static emu::Enclosure e;
    static const emu::State sample = [] {
        emu::scenario::sample(e);
        return e.with([](emu::Model& m) { return m.state; });
    }();
    e.with([](emu::Model& m) { m.state = sample; });
    e.clearFaults();
    const auto before = e.with([](emu::Model& m) { return emu::stateToJson(m.state); });
    const emu::ControlResult r =
        emu::runControl(e, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!r.ok) {
        if (e.with([](emu::Model& m) { return emu::stateToJson(m.state); }) != before)
            std::abort();  // a refused text changed the enclosure
        const auto f = e.faults();
        if (f.dropAnswers || f.wrongSequence || f.failStatus || f.readErrors || f.writeErrors ||
            f.shortTransfers || f.delayedAnswers || f.gone)
            std::abort();
        if (r.message.size() > 200) std::abort();  // an echo of the whole input
    }
    // Whatever was done, the enclosure still presents itself and saves.
    (void)e.drives();
    e.advance(60000);
    (void)e.with([](emu::Model& m) { return emu::jsonText(emu::stateToJson(m.state)); });
    return 0;
}
