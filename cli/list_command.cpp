// volkitctl list: controllers, arrays and disks of one discovery pass.
#include <cstring>

#include "commands.h"
#include "core/display_format.h"
#include "core/raid_plan.h"
#include "exit_status.h"
#include "table_text.h"

namespace volkitctl {

namespace {

// Capacity and size fields count units of 32 MiB: a Capacity of 100 gives 100 × 33,554,432 =
// 3,355,443,200 bytes. The product is taken in 64 bits.
constexpr std::uint64_t kUnitBytes = 32ull * 1024 * 1024;

// Only present slots are listed or checked for alarms.
bool present(const RaidEntry& a) { return a.RaidState == VOLKIT_RAID_PRESENT; }

// Member ports in record order. The loop is bounded by both MemberCount and VOLKIT_MAX_MEMBERS, so
// a larger count cannot read past the member table.
std::vector<int> members(const RaidEntry& a) {
    std::vector<int> ports;
    for (int i = 0; i < a.MemberCount && i < VOLKIT_MAX_MEMBERS; ++i)
        ports.push_back(a.Member[i].SataPort);
    return ports;
}

// Spares are not in the member table. Every port is scanned, and a port counts when its role is
// the text spare and its disk belongs to this array.
std::vector<int> spares(const CtrlInfo& c, int array) {
    std::vector<int> ports;
    for (int p = 0; p < VOLKIT_SATA_PORTS; ++p)
        if (diskRole(c, p) == "spare" && mervix::diskArray(c, p) == array) ports.push_back(p);
    return ports;
}

// Joins each port's disk name with commas. An empty list gives a dash so the table cell is never
// blank.
std::string portNames(const std::vector<int>& ports) {
    std::string s;
    for (int p : ports) s += (s.empty() ? "" : ",") + str(mervix::diskNumber(p));
    return s.empty() ? "-" : s;
}

}  // namespace

// Roles in order of precedence: empty and free come from the port state, a disk in no array is
// unattached, and otherwise the page kind picks spare or member. spares() depends on the exact
// text spare.
std::string diskRole(const CtrlInfo& c, int port) {
    const SataEntry& s = c.Sata[port];
    if (s.PortState == VOLKIT_PORT_EMPTY) return "empty";
    if (s.PortState == VOLKIT_PORT_FREE_DISK) return "free";
    if (mervix::diskArray(c, port) < 0) return "unattached";
    return s.Page0Kind == VOLKIT_PAGE_SPARE ? "spare" : "member";
}

// The JSON view of one array slot, shared with the commands that name arrays. Whether the slot is
// present is the caller's check. degraded carries isAlarmState, the same test that raises the
// alarm bit in list.
Json arrayJson(const CtrlInfo& c, int index) {
    const RaidEntry& a = c.Raid[index];
    return Json{{"index", index},
                {"name", str(mervix::recordText(a.ModelName))},
                {"serial", str(mervix::recordText(a.SerialNum))},
                {"level", str(mervix::levelName(a))},
                {"state", str(mervix::stateName(a.RaidStatus))},
                {"status_code", +a.RaidStatus},
                {"degraded", mervix::isAlarmState(a.RaidStatus)},
                {"rebuild_percent", mervix::rebuildPercent(a)},
                {"capacity_bytes", static_cast<std::uint64_t>(a.Capacity) * kUnitBytes},
                {"capacity", str(mervix::capacityText(a.Capacity))},
                {"members", members(a)},
                {"spares", spares(c, index)}};
}

// Always carries port, name and role. An empty port stops there, and array is added only for a
// disk that belongs to one.
Json diskJson(const CtrlInfo& c, int port) {
    const SataEntry& s = c.Sata[port];
    Json d{{"port", port}, {"name", str(mervix::diskNumber(port))}, {"role", diskRole(c, port)}};
    if (s.PortState == VOLKIT_PORT_EMPTY) return d;
    d["model"] = str(mervix::recordText(s.ModelName));
    d["serial"] = str(mervix::recordText(s.SerialNum));
    d["firmware"] = str(mervix::recordText(s.FirmwareRev));
    d["size_bytes"] = static_cast<std::uint64_t>(s.DiskSize) * kUnitBytes;
    d["size"] = str(mervix::capacityText(s.DiskSize));
    const int array = mervix::diskArray(c, port);
    if (array >= 0) d["array"] = array;
    return d;
}

// One pass over the discovered controllers builds both outputs side by side, a JSON record and
// text tables per controller, and the report decides which is shown. Arrays in an alarm state
// raise the exit bit as they are listed.
void runList(Session& s, Report& r) {
    Json controllers = Json::array();
    std::string text;
    for (int i = 0; i < s.count(); ++i) {
        const CtrlInfo& c = s.controllers()[static_cast<std::size_t>(i)];
        FirmwareInfo info;
        std::memset(&info, 0, sizeof info);
        bool haveInfo = false;
        {
            std::lock_guard guard(s.lock());
            haveInfo = s.table().GetFirmwareInfo(static_cast<std::uint8_t>(i), &info) == 1;
        }
        Json ctrl{
            {"index", i},
            {"serial", +c.SerialNumber},
            {"chip_id", +c.ChipId},
            {"chip_version", haveInfo ? Json(+info.ChipVersion) : Json(nullptr)},
            {"firmware", haveInfo ? Json(str(mervix::firmwareVersionText(info))) : Json(nullptr)}};
        if (!haveInfo) r.warning("controller " + std::to_string(i) + ": no firmware information");
        text += "Controller " + std::to_string(i) + "  serial " + std::to_string(c.SerialNumber) +
                "  chip " + (haveInfo ? std::to_string(info.ChipVersion) : std::string("-")) +
                "  firmware " +
                (haveInfo ? str(mervix::firmwareVersionText(info)) : std::string("-")) + "\n";

        Json arrays = Json::array();
        TextTable at({"ARRAY", "NAME", "LEVEL", "STATE", "CAPACITY", "MEMBERS", "SPARES"});
        for (int a = 0; a < VOLKIT_RAID_PORTS; ++a) {
            const RaidEntry& e = c.Raid[a];
            if (!present(e)) continue;
            // Raised for each array in alarm. The exit status is a bit mask, so several arrays set
            // the same bit.
            if (mervix::isAlarmState(e.RaidStatus)) r.raise(kArrayAlarm);
            arrays.push_back(arrayJson(c, a));
            at.add({std::to_string(a), str(mervix::recordText(e.ModelName)),
                    str(mervix::levelName(e)), str(mervix::stateText(e)),
                    str(mervix::capacityText(e.Capacity)), portNames(members(e)),
                    portNames(spares(c, a))});
        }
        ctrl["arrays"] = arrays;
        // The arrays table is rendered only when at least one array is present, while every port
        // is always listed.
        text += arrays.empty() ? "  no arrays\n" : at.render("  ");

        Json disks = Json::array();
        TextTable dt({"PORT", "DISK", "MODEL", "SERIAL", "FIRMWARE", "SIZE", "ROLE"});
        for (int p = 0; p < VOLKIT_SATA_PORTS; ++p) {
            // The JSON keeps empty ports too, with role empty, matching the text row.
            disks.push_back(diskJson(c, p));
            const SataEntry& d = c.Sata[p];
            if (d.PortState == VOLKIT_PORT_EMPTY) {
                dt.add(
                    {std::to_string(p), str(mervix::diskNumber(p)), "-", "-", "-", "-", "empty"});
                continue;
            }
            std::string role = diskRole(c, p);
            // The text role also names the array, as in member of 1. The JSON keeps the array in
            // its own field.
            if (const int a = mervix::diskArray(c, p); a >= 0) role += " of " + std::to_string(a);
            dt.add({std::to_string(p), str(mervix::diskNumber(p)),
                    str(mervix::recordText(d.ModelName)), str(mervix::recordText(d.SerialNum)),
                    str(mervix::recordText(d.FirmwareRev)), str(mervix::capacityText(d.DiskSize)),
                    role});
        }
        ctrl["disks"] = disks;
        text += dt.render("  ");
        controllers.push_back(ctrl);
    }
    r.data()["controllers"] = controllers;
    r.print(text);
}

}  // namespace volkitctl
