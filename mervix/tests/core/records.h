// Controller records built field by field, the English event texts and a
// fixed clock: what the core's tests compare and monitor.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/change_detection.h"
#include "core/controller_table.h"
#include "core/event_texts.h"

namespace mervix::testing {

// Fills a record's text field with s, zero-padded. A text as long as the
// field fills it without a NUL, as a controller may leave it.
template <std::size_t N>
void setText(char (&field)[N], const std::string& s) {
    std::memset(field, 0, N);
    std::memcpy(field, s.data(), std::min(s.size(), N));
}

// One controller record. Arrays are made before the disks that join them.
struct Ctrl {
    CtrlInfo c;

    explicit Ctrl(std::uint16_t chip = 10, std::uint32_t serial = 7001) {
        std::memset(&c, 0, sizeof c);
        c.ChipId = chip;
        c.SerialNumber = serial;
    }
    explicit Ctrl(const CtrlInfo& record) : c(record) {}
    // An existing array at index r, its serial "AS<r>" unless given.
    Ctrl& array(int r, const std::string& name, std::uint8_t status = 3, std::uint8_t level = 1,
                const std::string& serial = {}) {
        RaidEntry& a = c.Raid[r];
        setText(a.ModelName, name);
        setText(a.SerialNum, serial.empty() ? "AS" + std::to_string(r) : serial);
        a.RaidState = 1;
        a.RaidStatus = status;
        a.RaidLevel = level;
        return *this;
    }
    Ctrl& status(int r, std::uint8_t s) {
        c.Raid[r].RaidStatus = s;
        return *this;
    }
    Ctrl& noArray(int r) {
        std::memset(&c.Raid[r], 0, sizeof c.Raid[r]);
        return *this;
    }
    // A disk holding a segment of array r on its page 0.
    Ctrl& member(int port, const std::string& serial, int r) {
        SataEntry& s = disk(port, serial, 2);
        s.Page0Kind = 2;
        s.Page0RaidIndex = static_cast<std::uint8_t>(r);
        if (r < VOLKIT_RAID_PORTS) std::memcpy(s.Page0RaidSerial, c.Raid[r].SerialNum, 21);
        return *this;
    }
    // A disk in no array.
    Ctrl& freeDisk(int port, const std::string& serial) {
        disk(port, serial, 1).Page0RaidIndex = 15;
        return *this;
    }
    // A spare: page 0 of kind 3, naming its array by serial.
    Ctrl& spare(int port, const std::string& serial, const std::string& raidSerial,
                std::uint8_t index = 15) {
        SataEntry& s = disk(port, serial, 2);
        s.Page0Kind = 3;
        s.Page0RaidIndex = index;
        setText(s.Page0RaidSerial, raidSerial);
        return *this;
    }
    Ctrl& unplug(int port) {
        std::memset(&c.Sata[port], 0, sizeof c.Sata[port]);
        return *this;
    }

private:
    SataEntry& disk(int port, const std::string& serial, std::uint8_t state) {
        SataEntry& s = c.Sata[port];
        std::memset(&s, 0, sizeof s);
        setText(s.ModelName, "DISK " + serial);
        setText(s.SerialNum, serial);
        setText(s.FirmwareRev, "FW1");
        s.PortState = state;
        return s;
    }
};

// Array r's member slots on the given ports, each segment `units` long; the
// array and every listed disk that exists hold `units`.
inline void setMemberSlots(Ctrl& c, int r, std::initializer_list<int> ports, std::uint32_t units) {
    RaidEntry& a = c.c.Raid[r];
    int m = 0;
    for (int p : ports) {
        a.Member[m].MemberAttrA = 1;
        a.Member[m].SataPort = static_cast<std::uint8_t>(p);
        a.Member[m].SegSize = units;
        if (p >= 0 && p < VOLKIT_SATA_PORTS) {
            c.c.Sata[p].Page0MemberIndex = static_cast<std::uint8_t>(m);
            c.c.Sata[p].DiskSize = units;
        }
        ++m;
    }
    a.MemberCount = static_cast<std::uint8_t>(m);
    a.Capacity = units;
}

// One S.M.A.R.T. entry; raw is stored little-endian in its six bytes.
inline SmartAttribute smartAttribute(std::uint8_t id, std::uint8_t value, std::uint8_t worst,
                                     std::uint8_t threshold, std::uint64_t raw = 0) {
    SmartAttribute a{};
    a.Id = id;
    a.Current = value;
    a.Worst = worst;
    a.Threshold = threshold;
    for (int i = 0; i < 6; ++i) a.Raw[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    return a;
}

inline ControllerTable tableOf(std::initializer_list<Ctrl> ctrls) {
    ControllerTable t;
    std::memset(t.data(), 0, sizeof t);
    int i = 0;
    for (const Ctrl& c : ctrls) t[i++] = c.c;
    return t;
}

// The texts of the English string table.
inline EventTexts englishTexts() {
    EventTexts t;
    t.device = "Device";
    t.info = "Information";
    t.warning = "WARNING";
    t.diskPlugin = "Hard drive inserted";
    t.diskUnplug = "Hard drive is unplugged";
    t.raidDeleted = "RAID deleted";
    t.raidCreated = "RAID created";
    t.raidRebuilt = "RAID rebuilt";
    t.raidBroken = "RAID broken";
    t.raidDegraded = "RAID degraded";
    t.inBroken = "Data corruption detected";
    t.inDegraded = "Degraded";
    t.inRebuilding = "In data reconstruction state";
    t.inNormal = "In normal state";
    return t;
}

inline QDateTime fixedTime() { return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 41)); }
inline constexpr const char* kFixedTimeText = "2026/03/07 09:05";

// An event as the user meets it: "device|type|information", and " +popup"
// when a message box follows.
inline QString describe(const MonitorEvent& e) {
    return e.entry.device + '|' + e.entry.type + '|' + e.entry.info +
           (e.popup ? QStringLiteral(" +popup") : QString());
}

inline QStringList describe(const std::vector<MonitorEvent>& events) {
    QStringList out;
    for (const MonitorEvent& e : events) out << describe(e);
    return out;
}

}  // namespace mervix::testing

namespace mervix {
inline QString entryText(const LogEntry& e) {
    return QStringLiteral("[%1][%2][%3][%4]").arg(e.device, e.time, e.type, e.info);
}
// Lets a failed comparison of entries print them.
inline char* toString(const LogEntry& e) { return qstrdup(entryText(e).toUtf8().constData()); }
}  // namespace mervix
