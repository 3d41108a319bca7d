// volkitctl smart PORT: a disk's attribute table as the S.M.A.R.T. window
// reads it, with the drive's own failing verdict.
#include <cstring>

#include "commands.h"
#include "core/display_format.h"
#include "core/smart_table.h"
#include "exit_status.h"
#include "table_text.h"

namespace volkitctl {

void runSmart(Session& s, Report& r, int port) {
    const SataEntry& disk = s.controller().Sata[port];
    if (disk.PortState == VOLKIT_PORT_EMPTY) {
        r.error(kNotFound, "port " + std::to_string(port) + " holds no disk");
        return;
    }
    mervix::SmartBlock block;
    // The block is zeroed, so bytes the read leaves unwritten are zero.
    std::memset(block.data(), 0, sizeof block);
    int ok = 0;
    {
        std::lock_guard guard(s.lock());
        ok = s.table().GetDiskSmartInfo(s.index(), static_cast<std::uint8_t>(port), block.data());
    }
    // Only a return of 1 counts as a successful read.
    if (ok != 1) {
        r.error(kDeviceFailed, "port " + std::to_string(port) + ": S.M.A.R.T. read failed");
        return;
    }
    const std::vector<mervix::SmartRow> rows = mervix::smartRows(block);
    Json table = Json::array();
    TextTable t({"ID", "ATTRIBUTE_NAME", "VALUE", "WORST", "THRESH", "RAW_VALUE", "FAILING"});
    bool failing = false;
    for (const mervix::SmartRow& row : rows) {
        // The disk counts as failing when any one row is failing.
        failing = failing || row.failing;
        table.push_back(Json{{"id", row.id},
                             {"name", str(row.name)},
                             {"value", row.value},
                             {"worst", row.worst},
                             {"thresh", row.threshold},
                             {"raw", Json{{"value", row.raw}, {"string", std::to_string(row.raw)}}},
                             {"when_failed", row.failing ? "now" : ""}});
        t.add({std::to_string(row.id), str(row.name), std::to_string(row.value),
               std::to_string(row.worst), std::to_string(row.threshold), std::to_string(row.raw),
               row.failing ? "FAILING" : "-"});
    }
    // This sets the exit bit without a message, and the full table is still reported.
    if (failing) r.raise(kSmartFailing);
    const std::vector<int> temps = mervix::smartTemperatures(block);
    Json& d = r.data();
    d["device"] = Json{{"controller", s.index()},
                       {"port", port},
                       {"serial", str(mervix::recordText(disk.SerialNum))},
                       {"model", str(mervix::recordText(disk.ModelName))}};
    d["smart_status"] = Json{{"passed", !failing}};
    d["ata_smart_attributes"] = Json{{"table", table}};
    // JSON reports the first temperature found, and only when there is one.
    if (!temps.empty()) d["temperature"] = Json{{"current", temps.front()}};
    std::string text = "Port " + std::to_string(port) + " (" + str(mervix::diskNumber(port)) +
                       "): " + str(mervix::recordText(disk.ModelName)) + " (" +
                       str(mervix::recordText(disk.SerialNum)) + ")\n" + t.render();
    // The text uses smartTemperature's formatted value, while the JSON uses the first number from
    // smartTemperatures.
    text += "Temperature: " +
            (temps.empty() ? std::string("-") : str(mervix::smartTemperature(block))) + "\n";
    // The overall verdict follows the same failing flag as smart_status.passed and the exit bit.
    text += std::string("Overall: ") + (failing ? "FAILING" : "PASSED") + "\n";
    r.print(text);
}

}  // namespace volkitctl
