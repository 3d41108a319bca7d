#include "status_file.h"

#include "json_state.h"

namespace emu {

// With loops, the devices of the drives present now; without, every file
// name the enclosure can present, so that drive numbers stay put when the
// layout changes (a missing file is simply no drive).
std::string drivesValue(Enclosure& e, const std::string& mount, const Loops* loops) {
    std::string v;
    auto add = [&v](const std::string& s) { v += (v.empty() ? "" : ":") + s; };
    if (loops) {
        for (const auto& d : e.drives()) add(loops->deviceOf(d.name));
    } else {
        for (const char* kind : {"raid", "sata"})
            for (int i = 0; i < 5; ++i) add(mount + "/" + kind + std::to_string(i));
    }
    return v;
}

std::string statusText(Enclosure& e, const std::string& mount, const Loops* loops) {
    nlohmann::json drives = nlohmann::json::array();
    for (const auto& d : e.drives())
        drives.push_back({{"name", d.name},
                          {"file", mount + "/" + d.name},
                          {"loop", loops ? loops->deviceOf(d.name) : ""},
                          {"sectors", d.sectors}});
    const Faults f = e.faults();
    nlohmann::json j = e.with([](Model& m) { return stateToJson(m.state); });
    j["drives"] = drives;
    j["volkit_drives"] = drivesValue(e, mount, loops);
    j["faults"] = {{"drop_answers", f.dropAnswers}, {"wrong_sequence", f.wrongSequence},
                   {"fail_status", f.failStatus},   {"read_errors", f.readErrors},
                   {"write_errors", f.writeErrors}, {"short_transfers", f.shortTransfers},
                   {"io_drive", f.ioDrive},         {"delayed_answers", f.delayedAnswers},
                   {"delay_ms", f.delayMs},         {"gone", f.gone}};
    return jsonText(j, 1) + "\n";
}

}  // namespace emu
