#include "json_state.h"

#include <cstdio>

namespace emu {
namespace {

using nlohmann::json;

template <class T>
T get(const json& j, const char* key) {
    if (!j.is_object() || !j.contains(key))
        throw StateError(std::string("missing field \"") + key + "\"");
    try {
        return j.at(key).get<T>();
    } catch (const json::exception&) {
        throw StateError(std::string("field \"") + key + "\" has the wrong type");
    }
}

template <class T>
T opt(const json& j, const char* key, T fallback) {
    return j.is_object() && j.contains(key) ? get<T>(j, key) : fallback;
}

std::string hex(std::span<const std::uint8_t> b) {
    std::string s;
    char buf[3];
    for (auto v : b) std::snprintf(buf, sizeof buf, "%02x", v), s += buf;
    return s;
}

template <std::size_t N>
std::array<std::uint8_t, N> unhex(const std::string& s, const char* what) {
    std::array<std::uint8_t, N> out{};
    if (s.size() != 2 * N)
        throw StateError(std::string("field \"") + what + "\" has the wrong length");
    for (std::size_t i = 0; i < N; ++i) {
        unsigned v = 0;
        if (std::sscanf(s.c_str() + 2 * i, "%2x", &v) != 1)
            throw StateError(std::string("field \"") + what + "\" is not hexadecimal");
        out[i] = static_cast<std::uint8_t>(v);
    }
    return out;
}

json pageJson(const Page& p) {
    return {{"kind", p.kind}, {"raid", p.raid}, {"member", p.member},
            {"base", p.base}, {"size", p.size}, {"array_serial", p.arraySerial}};
}

Page pageFrom(const json& j) {
    return Page{get<std::uint8_t>(j, "kind"),   get<std::uint8_t>(j, "raid"),
                get<std::uint8_t>(j, "member"), get<std::uint32_t>(j, "base"),
                get<std::uint32_t>(j, "size"),  get<std::string>(j, "array_serial")};
}

json diskJson(const Disk& d) {
    const SmartState& s = d.smart;
    return {{"model", d.model},
            {"serial", d.serial},
            {"firmware", d.firmware},
            {"size_units", d.sizeUnits},
            {"pages", {pageJson(d.pages[0]), pageJson(d.pages[1])}},
            {"smart",
             {{"temperature", s.temperature},
              {"power_on_hours", s.powerOnHours},
              {"power_cycles", s.powerCycles},
              {"reallocated", s.reallocated},
              {"pending", s.pending},
              {"offline_uncorrectable", s.offlineUncorrectable},
              {"crc_errors", s.crcErrors},
              {"spin_up_ms", s.spinUpMs}}}};
}

Disk diskFrom(const json& j) {
    Disk d;
    d.model = get<std::string>(j, "model");
    d.serial = get<std::string>(j, "serial");
    d.firmware = get<std::string>(j, "firmware");
    d.sizeUnits = get<std::uint32_t>(j, "size_units");
    const json pages = get<json>(j, "pages");
    if (!pages.is_array() || pages.size() != 2)
        throw StateError("field \"pages\" must hold two pages");
    d.pages[0] = pageFrom(pages[0]);
    d.pages[1] = pageFrom(pages[1]);
    const json s = get<json>(j, "smart");
    d.smart = SmartState{
        get<std::uint8_t>(s, "temperature"),   get<std::uint32_t>(s, "power_on_hours"),
        get<std::uint32_t>(s, "power_cycles"), get<std::uint32_t>(s, "reallocated"),
        get<std::uint32_t>(s, "pending"),      get<std::uint32_t>(s, "offline_uncorrectable"),
        get<std::uint32_t>(s, "crc_errors"),   get<std::uint32_t>(s, "spin_up_ms")};
    return d;
}

json arrayJson(const Array& a) {
    json members = json::array();
    for (const Member& m : a.members)
        members.push_back({{"state", m.state},
                           {"port", m.port},
                           {"page", m.page},
                           {"base", m.base},
                           {"size", m.size}});
    return {{"name", a.name},
            {"serial", a.serial},
            {"level", a.level},
            {"level_name", levelName(a.level, a.members.size())},
            {"status", a.status},
            {"capacity", a.capacity},
            {"flags", a.flags},
            {"option_value", a.optionValue},
            {"tag", hex(a.tag)},
            {"members", members},
            {"rebuild_target", a.rebuildTarget},
            {"rebuild_progress", a.rebuildProgress},
            {"priority_bits", a.priorityBits},
            {"standby_timer", a.standbyTimer},
            {"password", hex(a.password)},
            {"second_name", a.secondName}};
}

Array arrayFrom(const json& j) {
    Array a;
    a.name = get<std::string>(j, "name");
    a.serial = get<std::string>(j, "serial");
    a.level = get<std::uint8_t>(j, "level");
    a.status = get<std::uint8_t>(j, "status");
    a.capacity = get<std::uint32_t>(j, "capacity");
    a.flags = get<std::uint16_t>(j, "flags");
    a.optionValue = get<std::uint16_t>(j, "option_value");
    a.tag = unhex<8>(get<std::string>(j, "tag"), "tag");
    for (const json& m : get<json>(j, "members"))
        a.members.push_back(Member{get<std::uint8_t>(m, "state"), get<std::uint8_t>(m, "port"),
                                   get<std::uint8_t>(m, "page"), get<std::uint32_t>(m, "base"),
                                   get<std::uint32_t>(m, "size")});
    if (a.members.size() > kMaxMembers) throw StateError("an array has more than five members");
    a.rebuildTarget = get<std::uint8_t>(j, "rebuild_target");
    a.rebuildProgress = get<std::uint32_t>(j, "rebuild_progress");
    a.priorityBits = get<std::uint8_t>(j, "priority_bits");
    a.standbyTimer = get<std::uint16_t>(j, "standby_timer");
    a.password = unhex<8>(get<std::string>(j, "password"), "password");
    a.secondName = get<std::string>(j, "second_name");
    return a;
}

}  // namespace

json stateToJson(const State& s) {
    const Chip& c = s.chip;
    json volts = json::array();
    for (const auto& v : c.volts) volts.push_back({v.low, v.high, v.reading, v.scale});
    json registers = json::object();
    for (const auto& [reg, val] : c.registers) registers[std::to_string(reg)] = val;
    json chip = {{"chip_id", c.chipId},
                 {"serial", c.serial},
                 {"vendor", c.vendor},
                 {"chip_version", c.chipVersion},
                 {"flash_mode_bits", c.flashModeBits},
                 {"firmware_version", c.firmwareVersion},
                 {"firmware_date", c.firmwareDate},
                 {"feature_bytes", hex(c.featureBytes)},
                 {"id_string0", c.idString0},
                 {"id_string1", c.idString1},
                 {"signature", hex(c.signature)},
                 {"byte164", c.byte164},
                 {"monitor", c.monitor},
                 {"monitor_caps", c.monitorCaps},
                 {"volt_multiplier", c.voltMultiplier},
                 {"temperature", c.temperature},
                 {"volts", volts},
                 {"fan_exponent", c.fanExponent},
                 {"fan_count", c.fanCount},
                 {"notify", hex(c.notify)},
                 {"firmware_flag", c.firmwareFlag},
                 {"boot_bank", c.bootBank},
                 {"buzzer_muted", c.buzzerMuted},
                 {"lights", hex(c.lights)},
                 {"key_area", hex(c.keyArea)},
                 {"registers", registers}};
    json ports = json::array();
    for (const auto& d : s.ports) ports.push_back(d ? diskJson(*d) : json(nullptr));
    json arrays = json::array();
    for (const auto& a : s.arrays) arrays.push_back(a ? arrayJson(*a) : json(nullptr));
    json shelf = json::array();
    for (const auto& [serial, d] : s.shelf) shelf.push_back(diskJson(d));
    return {{"chip", chip},
            {"ports", ports},
            {"arrays", arrays},
            {"shelf", shelf},
            {"next_array_number", s.nextArrayNumber},
            {"rebuild_units_per_second", s.rebuildUnitsPerSecond},
            {"flash_timing",
             {{"erase_polls", s.flash.timing.erasePolls},
              {"program_polls", s.flash.timing.programPolls},
              {"status_polls", s.flash.timing.statusPolls}}},
            {"now_ms", s.nowMs},
            {"last_apply_flag", s.lastApplyFlag},
            {"last_config_error", s.lastConfigError}};
}

State stateFromJson(const json& j) {
    if (!j.is_object()) throw StateError("the state is not a JSON object");
    State s;
    const json c = get<json>(j, "chip");
    Chip& ch = s.chip;
    ch.chipId = get<std::uint16_t>(c, "chip_id");
    ch.serial = get<std::uint32_t>(c, "serial");
    ch.vendor = get<std::uint32_t>(c, "vendor");
    ch.chipVersion = get<std::uint8_t>(c, "chip_version");
    ch.flashModeBits = get<std::uint8_t>(c, "flash_mode_bits");
    ch.firmwareVersion = get<std::uint16_t>(c, "firmware_version");
    ch.firmwareDate = get<std::uint16_t>(c, "firmware_date");
    ch.featureBytes = unhex<4>(get<std::string>(c, "feature_bytes"), "feature_bytes");
    ch.idString0 = get<std::string>(c, "id_string0");
    ch.idString1 = get<std::string>(c, "id_string1");
    ch.signature = unhex<8>(get<std::string>(c, "signature"), "signature");
    ch.byte164 = get<std::uint8_t>(c, "byte164");
    ch.monitor = get<bool>(c, "monitor");
    ch.monitorCaps = get<std::uint8_t>(c, "monitor_caps");
    ch.voltMultiplier = get<std::int32_t>(c, "volt_multiplier");
    ch.temperature = get<std::uint8_t>(c, "temperature");
    const json volts = get<json>(c, "volts");
    if (!volts.is_array() || volts.size() != 3)
        throw StateError("field \"volts\" must hold three channels");
    for (std::size_t k = 0; k < 3; ++k) {
        const auto v = volts[k].get<std::vector<std::uint8_t>>();
        if (v.size() != 4) throw StateError("a voltage channel must hold four bytes");
        ch.volts[k] = Voltage{v[0], v[1], v[2], v[3]};
    }
    ch.fanExponent = get<std::uint8_t>(c, "fan_exponent");
    ch.fanCount = get<std::uint8_t>(c, "fan_count");
    ch.notify = unhex<10>(get<std::string>(c, "notify"), "notify");
    ch.firmwareFlag = get<std::uint8_t>(c, "firmware_flag");
    ch.bootBank = get<std::uint8_t>(c, "boot_bank");
    ch.buzzerMuted = get<bool>(c, "buzzer_muted");
    ch.lights = unhex<6>(get<std::string>(c, "lights"), "lights");
    ch.keyArea = unhex<128>(get<std::string>(c, "key_area"), "key_area");
    const json registers = get<json>(c, "registers");
    if (!registers.is_object()) throw StateError("field \"registers\" must be an object");
    for (auto it = registers.begin(); it != registers.end(); ++it) {
        unsigned reg = 0;
        if (std::sscanf(it.key().c_str(), "%u", &reg) != 1 || reg > 0xFFFF ||
            !it.value().is_number_unsigned())
            throw StateError("field \"registers\" holds a bad entry");
        ch.registers[static_cast<std::uint16_t>(reg)] = it.value().get<std::uint8_t>();
    }

    const json ports = get<json>(j, "ports");
    if (!ports.is_array() || ports.size() != kSataPorts)
        throw StateError("field \"ports\" must hold five ports");
    for (std::size_t p = 0; p < kSataPorts; ++p)
        if (!ports[p].is_null()) s.ports[p] = diskFrom(ports[p]);
    const json arrays = get<json>(j, "arrays");
    if (!arrays.is_array() || arrays.size() != kRaidPorts)
        throw StateError("field \"arrays\" must hold five RAID ports");
    for (std::size_t r = 0; r < kRaidPorts; ++r)
        if (!arrays[r].is_null()) s.arrays[r] = arrayFrom(arrays[r]);
    for (const json& d : get<json>(j, "shelf")) {
        Disk disk = diskFrom(d);
        s.shelf[disk.serial] = std::move(disk);
    }
    s.nextArrayNumber = get<std::uint32_t>(j, "next_array_number");
    s.rebuildUnitsPerSecond = get<double>(j, "rebuild_units_per_second");
    const json t = get<json>(j, "flash_timing");
    s.flash.timing = FlashTiming{get<int>(t, "erase_polls"), get<int>(t, "program_polls"),
                                 get<int>(t, "status_polls")};
    s.nowMs = opt<std::uint64_t>(j, "now_ms", 0);
    s.lastApplyFlag = opt<std::uint8_t>(j, "last_apply_flag", 0);
    s.lastConfigError = opt<std::string>(j, "last_config_error", "");
    return s;
}

}  // namespace emu
