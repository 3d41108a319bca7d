// volkitctl create, delete and spare: the RAID page's requests, planned by
// the same code, checked whole before anything is sent, and confirmed by the
// next discovery pass, since the controller's answer to a new layout is only
// seen there.
#include <QString>
#include <algorithm>
#include <cstring>

#include "commands.h"
#include "core/display_format.h"
#include "core/raid_plan.h"
#include "exit_status.h"
#include "table_text.h"

namespace volkitctl {

namespace {

// Builds the JSON form of one ConfigRaid record. Unary plus promotes each small integer field to
// int, so it is written as a number. The member loop stops at VOLKIT_MAX_MEMBERS even when
// MemberCount is larger.
Json requestJson(const CreateRaidVol& v) {
    Json members = Json::array();
    for (int k = 0; k < v.MemberCount && k < VOLKIT_MAX_MEMBERS; ++k)
        members.push_back(Json{{"port", +v.SataPort[k]},
                               {"page", +v.SataPage[k]},
                               {"seg_base", +v.SegBase[k]},
                               {"seg_size", +v.SegSize[k]},
                               {"role", +v.MemberRole[k]}});
    // The name field need not end in a terminator, so strnlen limits it to the field's size.
    return Json{
        {"level", +v.RaidLevel},
        {"array_option", +v.ArrayOption},
        {"capacity_units", +v.Capacity},
        {"volume_name", std::string(v.VolumeName, strnlen(v.VolumeName, sizeof v.VolumeName))},
        {"members", members}};
}

// Builds the indented dry-run text for one record. The name appears only when its first byte is
// not zero.
std::string requestText(const CreateRaidVol& v) {
    std::string s = "  level " + std::to_string(v.RaidLevel) + ", capacity " +
                    std::to_string(v.Capacity) + " units (" +
                    str(mervix::capacityText(v.Capacity)) + ")";
    if (v.VolumeName[0])
        s += ", name \"" + std::string(v.VolumeName, strnlen(v.VolumeName, 32)) + "\"";
    s += "\n";
    for (int k = 0; k < v.MemberCount && k < VOLKIT_MAX_MEMBERS; ++k)
        s += "    member " + std::to_string(k) + ": port " + std::to_string(v.SataPort[k]) +
             " page " + std::to_string(v.SataPage[k]) + " base " + std::to_string(v.SegBase[k]) +
             " size " + std::to_string(v.SegSize[k]) + "\n";
    return s;
}

// Sends every record in one ConfigRaid call under the session lock. The record count is narrowed
// to 8 bits, and only a return of 1 counts as accepted.
bool sendConfig(Session& s, std::vector<CreateRaidVol> records, int mode) {
    std::lock_guard guard(s.lock());
    return s.table().ConfigRaid(s.index(), static_cast<std::uint8_t>(records.size()),
                                records.data(), 0, nullptr, static_cast<std::uint8_t>(mode)) == 1;
}

// Collects the indices of present arrays, in ascending order.
std::vector<int> arraysOf(const CtrlInfo& c) {
    std::vector<int> v;
    for (int a = 0; a < VOLKIT_RAID_PORTS; ++a)
        if (c.Raid[a].RaidState == VOLKIT_RAID_PRESENT) v.push_back(a);
    return v;
}

// The array of the new table whose members are exactly `ports`; -1 none.
int arrayWithMembers(const CtrlInfo& c, std::vector<int> ports) {
    // Both sides are sorted, so member order does not matter. For example, ports {3,1} match an
    // array whose members are ports 1 and 3, and the first match wins.
    std::sort(ports.begin(), ports.end());
    for (int a : arraysOf(c)) {
        std::vector<int> m;
        for (int i = 0; i < c.Raid[a].MemberCount && i < VOLKIT_MAX_MEMBERS; ++i)
            m.push_back(c.Raid[a].Member[i].SataPort);
        std::sort(m.begin(), m.end());
        if (m == ports) return a;
    }
    return -1;
}

}  // namespace

void runCreate(Session& s, Report& r, const CreateOptions& o) {
    const int code = mervix::levelCode(QString::fromStdString(o.level));
    if (code < 0) {
        r.error(kUsage, "no such RAID level: " + o.level);
        return;
    }
    const CtrlInfo& c = s.controller();
    if (const char* why = mervix::createRefusal(c, code, o.disks)) {
        r.error(kUsage, std::string("create ") + str(mervix::raidLevelName(code)) + ": " + why);
        return;
    }
    // The result is dereferenced without a check, after createRefusal has returned null for the
    // same controller, level and disks.
    CreateRaidVol request = *mervix::createRequest(c, code, o.disks);
    if (!mervix::setVolumeName(request, QByteArray::fromStdString(o.name))) {
        r.error(kUsage, "the name is longer than " + std::to_string(mervix::kMaxVolumeNameBytes) +
                            " characters or not printable ASCII");
        return;
    }
    // The request is recorded before the dry-run branch, so both a dry run and a real run report
    // it.
    r.data()["request"] = Json{{"mode", 1}, {"arrays", Json::array({requestJson(request)})}};
    r.data()["dry_run"] = o.confirm.dryRun;
    if (o.confirm.dryRun) {
        r.print("Would send ConfigRaid mode 1 (create " + str(mervix::raidLevelName(code)) +
                ") to controller " + std::to_string(s.index()) + ":\n" + requestText(request));
        return;
    }
    if (!confirmed(
            o.confirm,
            "Create a " + str(mervix::raidLevelName(code)) + " and overwrite the disks' data", r))
        return;
    // The new array's index is known only after rediscovery, so the member ports are kept to find
    // it there.
    std::vector<int> ports(request.SataPort, request.SataPort + request.MemberCount);
    if (!sendConfig(s, {request}, 1)) {
        r.error(kDeviceFailed, "the controller did not take the create request");
        return;
    }
    // discover() reports its own error and exit bit.
    if (!s.discover()) return;
    const int made = arrayWithMembers(s.controller(), ports);
    if (made < 0) {
        r.error(kDeviceFailed, "the controller shows no new array after the create request");
        return;
    }
    r.data()["array"] = arrayJson(s.controller(), made);
    r.print("Created array " + std::to_string(made) + ": " +
            str(mervix::levelName(s.controller().Raid[made])) + " " +
            str(mervix::capacityText(s.controller().Raid[made].Capacity)) + "\n");
}

// Every index is checked before anything is built, so one bad index stops the command with nothing
// sent.
void runDelete(Session& s, Report& r, const std::vector<int>& arrays, const Confirmation& conf) {
    const CtrlInfo& c = s.controller();
    for (int a : arrays)
        if (a < 0 || a >= VOLKIT_RAID_PORTS || c.Raid[a].RaidState != VOLKIT_RAID_PRESENT) {
            r.error(kUsage, "no array " + std::to_string(a) + " on controller " +
                                std::to_string(s.index()));
            return;
        }
    // deleteRequest gives no records when there is nothing to delete, and that is reported as a
    // usage error.
    auto records = mervix::deleteRequest(c, arrays);
    if (!records) {
        r.error(kUsage, "no array to delete");
        return;
    }
    Json list = Json::array();
    std::string text;
    for (const CreateRaidVol& v : *records) {
        list.push_back(requestJson(v));
        text += requestText(v);
    }
    r.data()["request"] = Json{{"mode", 2}, {"arrays", list}};
    r.data()["dry_run"] = conf.dryRun;
    std::string names;
    // For example, arrays {0,2} produce "0 (name of 0), 2 (name of 2)", which is used in the
    // dry-run text, the prompt and the final message.
    for (int a : arrays)
        names += (names.empty() ? "" : ", ") + std::to_string(a) + " (" +
                 str(mervix::recordText(c.Raid[a].ModelName)) + ")";
    if (conf.dryRun) {
        r.print("Would send ConfigRaid mode 2 (delete " + names + ") to controller " +
                std::to_string(s.index()) + ":\n" + text);
        return;
    }
    if (!confirmed(conf, "Delete array " + names + " and lose its data", r)) return;
    // c refers to the session's table, and discover() rewrites that table. So the serials and
    // names are taken now. Success means that no present array still carries one of these serials,
    // whatever index it has after rediscovery.
    std::vector<std::string> serials;
    for (int a : arrays) serials.push_back(str(mervix::recordText(c.Raid[a].SerialNum)));
    if (!sendConfig(s, *records, 2)) {
        r.error(kDeviceFailed, "the controller did not take the delete request");
        return;
    }
    if (!s.discover()) return;
    for (int a : arraysOf(s.controller()))
        if (std::find(serials.begin(), serials.end(),
                      str(mervix::recordText(s.controller().Raid[a].SerialNum))) != serials.end()) {
            r.error(kDeviceFailed,
                    "array " + std::to_string(a) + " is still there after the delete request");
            return;
        }
    r.print("Deleted " + names + "\n");
}

void runSpare(Session& s, Report& r, bool add, int port, int array, const Confirmation& conf) {
    const CtrlInfo& c = s.controller();
    const char* why = nullptr;
    // When spareRequest gives no entry, why may hold the reason; otherwise the message reads
    // "refused".
    auto entry = mervix::spareRequest(c, port, array, add, &why);
    if (!entry) {
        r.error(kUsage, std::string("spare ") + (add ? "add" : "remove") + " port " +
                            std::to_string(port) + ": " + (why ? why : "refused"));
        return;
    }
    // Mode 1 adds the spare and mode 2 removes it. The same number goes into the JSON and the
    // SetSpareDisk call.
    const int mode = add ? 1 : 2;
    r.data()["request"] = Json{{"mode", mode},
                               {"array", array},
                               {"port", +entry->SataPort},
                               {"page", +entry->SataPage},
                               {"seg_base", +entry->SegBase},
                               {"seg_size", +entry->SegSize}};
    r.data()["dry_run"] = conf.dryRun;
    const std::string what = std::string(add ? "add" : "remove") + " disk " + std::to_string(port) +
                             (add ? " as spare of" : " as spare from") + " array " +
                             std::to_string(array);
    if (conf.dryRun) {
        r.print("Would send SetSpareDisk mode " + std::to_string(mode) + " (" + what + "): page " +
                std::to_string(entry->SataPage) + " base " + std::to_string(entry->SegBase) +
                " size " + std::to_string(entry->SegSize) + "\n");
        return;
    }
    if (!confirmed(conf, "Really " + what, r)) return;
    int ok = 0;
    {
        std::lock_guard guard(s.lock());
        // One entry is sent, with the array index and mode narrowed to 8 bits; only a return of 1
        // counts as accepted.
        ok = s.table().SetSpareDisk(s.index(), 1, &*entry, static_cast<std::uint8_t>(array),
                                    static_cast<std::uint8_t>(mode));
    }
    if (ok != 1) {
        r.error(kDeviceFailed, "the controller did not take the spare request");
        return;
    }
    if (!s.discover()) return;
    // An added spare may join a degraded array at once and become a member.
    const std::string role = diskRole(s.controller(), port);
    // An add succeeds when the disk is no longer "free", so a disk that became a member also
    // passes. A remove succeeds when the disk is no longer "spare".
    if (add ? role == "free" : role == "spare") {
        r.error(kDeviceFailed, "the disk's role did not change after the spare request");
        return;
    }
    r.print("Done: " + what + "\n");
}

}  // namespace volkitctl
