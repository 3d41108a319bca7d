/*
 * Converts the controller State to JSON and back, driven by one description per struct: a tuple of
 * entries giving the key, a way to reach the member, and how it is kept. encode walks a
 * description, or picks an encoding by the value's type, to build JSON. decode walks the same
 * description in the same order. It requires Stored keys, keeps the prior value when a Defaulted
 * key is missing, and skips Shown and Unstored entries. It then runs check on the finished struct
 * for ranges and cross-member rules. A compile-time count of each described aggregate's members
 * must equal its non-Shown entries, so an added member breaks the build until it is listed.
 */
#include "json_state.h"

#include <charconv>
#include <concepts>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace emu {
namespace {

using nlohmann::json;

// How a member is kept: written and required when read (Stored); written,
// and left at its default when missing, for keys added later (Defaulted);
// written for people and tools, never read back (Shown); or not in the file
// at all (Unstored), listed only so that no member is forgotten.
enum class Use { Stored, Defaulted, Shown, Unstored };

// One entry of a description: the key, how to reach the member (a member
// pointer, or a function for a member inside a member) and, for a
// fixed-length list, what it must hold.
template <Use U, class Get>
struct Field {
    // A static constexpr member, so encode and decode can branch on each entry with if constexpr.
    static constexpr Use use = U;
    const char* key;
    Get get;
    // Null unless the member is a fixed-length list. It is used only in the "must hold" message.
    const char* count;
};
// U defaults to Stored, so most entries are written simply as field(key, member).
template <Use U = Use::Stored, class Get>
constexpr Field<U, Get> field(const char* key, Get get, const char* count = nullptr) {
    return {key, get, count};
}

// A tag type that lets describe be overloaded per struct without needing a value of that struct.
template <class T>
using Of = std::type_identity<T>;

// ---- The descriptions: one per struct, driving both directions. Entries are
// read in this order, so the first problem found is the one named.

auto describe(Of<Page>) {
    return std::tuple(field("kind", &Page::kind), field("raid", &Page::raid),
                      field("member", &Page::member), field("base", &Page::base),
                      field("size", &Page::size), field("array_serial", &Page::arraySerial));
}

auto describe(Of<SmartState>) {
    using S = SmartState;
    return std::tuple(
        field("temperature", &S::temperature), field("power_on_hours", &S::powerOnHours),
        field("power_cycles", &S::powerCycles), field("reallocated", &S::reallocated),
        field("pending", &S::pending), field("offline_uncorrectable", &S::offlineUncorrectable),
        field("crc_errors", &S::crcErrors), field("spin_up_ms", &S::spinUpMs));
}

auto describe(Of<Disk>) {
    // The "two pages" text shows up as: field "pages" must hold two pages, when the JSON list has
    // another length.
    return std::tuple(field("model", &Disk::model), field("serial", &Disk::serial),
                      field("firmware", &Disk::firmware), field("size_units", &Disk::sizeUnits),
                      field("pages", &Disk::pages, "two pages"), field("smart", &Disk::smart));
}

auto describe(Of<Member>) {
    return std::tuple(field("state", &Member::state), field("port", &Member::port),
                      field("page", &Member::page), field("base", &Member::base),
                      field("size", &Member::size));
}

auto describe(Of<Array>) {
    using A = Array;
    // Returns a value rather than a reference, which suits a Shown entry: it is computed on every
    // write and never decoded into.
    auto levelText = [](const A& a) { return levelName(a.level, a.members.size()); };
    return std::tuple(
        field("name", &A::name), field("serial", &A::serial), field("level", &A::level),
        field<Use::Shown>("level_name", levelText), field("status", &A::status),
        field("capacity", &A::capacity), field("flags", &A::flags),
        field("option_value", &A::optionValue), field("tag", &A::tag),
        field("members", &A::members), field("rebuild_target", &A::rebuildTarget),
        field("rebuild_progress", &A::rebuildProgress),
        // Less than a unit of progress: not worth a key.
        field<Use::Unstored>(nullptr, &A::rebuildCarry), field("priority_bits", &A::priorityBits),
        field("standby_timer", &A::standbyTimer), field("password", &A::password),
        field("second_name", &A::secondName));
}

auto describe(Of<Chip>) {
    using C = Chip;
    return std::tuple(
        field("chip_id", &C::chipId), field("serial", &C::serial), field("vendor", &C::vendor),
        field("chip_version", &C::chipVersion), field("flash_mode_bits", &C::flashModeBits),
        field("firmware_version", &C::firmwareVersion), field("firmware_date", &C::firmwareDate),
        field("feature_bytes", &C::featureBytes), field("id_string0", &C::idString0),
        field("id_string1", &C::idString1), field("signature", &C::signature),
        field("byte164", &C::byte164), field("monitor", &C::monitor),
        field("monitor_caps", &C::monitorCaps), field("volt_multiplier", &C::voltMultiplier),
        field("temperature", &C::temperature), field("volts", &C::volts, "three channels"),
        field("fan_exponent", &C::fanExponent), field("fan_count", &C::fanCount),
        field("notify", &C::notify), field("firmware_flag", &C::firmwareFlag),
        field("boot_bank", &C::bootBank), field("buzzer_muted", &C::buzzerMuted),
        field("lights", &C::lights), field("key_area", &C::keyArea),
        field("registers", &C::registers));
}

auto describe(Of<FlashTiming>) {
    using T = FlashTiming;
    return std::tuple(field("erase_polls", &T::erasePolls),
                      field("program_polls", &T::programPolls),
                      field("status_polls", &T::statusPolls));
}

auto describe(Of<State>) {
    using S = State;
    // Of the flash, only its timing: the banks have files of their own.
    auto timing = [](auto& s) -> auto& { return s.flash.timing; };
    return std::tuple(field("chip", &S::chip), field("ports", &S::ports, "five ports"),
                      field("arrays", &S::arrays, "five RAID ports"), field("shelf", &S::shelf),
                      field("next_array_number", &S::nextArrayNumber),
                      field("rebuild_units_per_second", &S::rebuildUnitsPerSecond),
                      field("flash_timing", timing), field<Use::Defaulted>("now_ms", &S::nowMs),
                      field<Use::Defaulted>("last_apply_flag", &S::lastApplyFlag),
                      field<Use::Defaulted>("last_config_error", &S::lastConfigError));
}

// What a description cannot say: the ranges the model relies on (ports and
// pages it indexes with, codes it switches on) and rules across members,
// checked once read.
void outOfRange(const char* key, bool bad) {
    // Produces messages of the form: field "raid" is out of range.
    if (bad) throw StateError(std::string("field \"") + key + "\" is out of range");
}
// Types without rules of their own fall to this template, which accepts anything.
template <class T>
void check(const T&) {}
void check(const Page& p) {
    outOfRange("kind", p.kind != kPageUnused && p.kind != kPageMember && p.kind != kPageSpare);
    outOfRange("raid", p.raid >= kRaidPorts);
    // kNoMember is the one value allowed at or above kMaxMembers.
    outOfRange("member", p.member >= kMaxMembers && p.member != kNoMember);
}
void check(const Disk& d) { outOfRange("size_units", d.sizeUnits == 0); }
void check(const Member& m) {
    outOfRange("state", m.state > kMemberRebuilding);
    outOfRange("port", m.port >= kSataPorts);
    // Each disk has two pages, so only 0 and 1 are valid.
    outOfRange("page", m.page >= 2);
}
void check(const Array& a) {
    // These size checks come first because the rebuild_target check below compares against
    // members.size().
    if (a.members.size() > kMaxMembers) throw StateError("an array has more than five members");
    if (a.members.empty()) throw StateError("an array has no members");
    outOfRange("level", a.level > kRaid5);
    outOfRange("status", a.status > kNormal);
    outOfRange("rebuild_target",
               a.rebuildTarget >= a.members.size() && a.rebuildTarget != kNoMember);
}
void check(const Chip& c) { outOfRange("boot_bank", c.bootBank > 1); }
void check(const State& s) {
    // As the control language allows; NaN and infinity have no JSON form.
    outOfRange("rebuild_units_per_second",
               !(s.rebuildUnitsPerSecond >= 0 && s.rebuildUnitsPerSecond <= 1e8));
}

// ---- Encodings, chosen by the member's type.

template <class T>
concept Described = requires {
    describe(Of<T>{});
};

// An aggregate's members, counted by how many initialisers it takes: the
// build fails when a struct gains a member its description does not list.
struct AnyMember {
    // Declared only and never defined: it is used solely inside the requires test below, which is
    // never evaluated.
    template <class T>
    operator T() const;
};
template <class T, class... A>
consteval std::size_t memberCount() {
    // Tries one more initialiser each step. For a struct of three members, T{x, x, x} compiles but
    // T{x, x, x, x} does not, so the result is 3.
    if constexpr (requires { T{A{}..., AnyMember{}}; })
        return memberCount<T, A..., AnyMember>();
    else
        return sizeof...(A);
}
template <class T>
consteval bool listsEveryMember() {
    // Unstored entries count because they name a real member. Shown entries do not, being computed
    // rather than stored.
    return std::apply([](auto... f) { return ((f.use != Use::Shown ? std::size_t{1} : 0) + ...); },
                      decltype(describe(Of<T>{})){}) == memberCount<T>();
}

// Byte strings are hexadecimal text; other lists are JSON arrays.
template <class T>
concept Bytes = std::same_as<T, std::array<std::uint8_t, sizeof(T)>>;
// Matches only when T is exactly Of1 of its value_type. For example, std::optional<Disk> holds for
// std::optional.
template <class T, template <class...> class Of1>
concept Holds = requires {
    typename T::value_type;
}
&&std::same_as<T, Of1<typename T::value_type>>;
// Any std::array other than a byte array, which is encoded as text instead.
template <class T>
concept FixedList = requires {
    typename T::value_type;
}
&&!Bytes<T> && std::same_as<T, std::array<typename T::value_type, std::tuple_size<T>::value>>;
using Registers = std::map<std::uint16_t, std::uint8_t>;
using Shelf = std::map<std::string, Disk>;

template <class T>
json encode(const T& v) {
    if constexpr (Described<T>) {
        // Placed here so every described type that is ever encoded gets the member check.
        static_assert(listsEveryMember<T>(), "a stored struct's description misses a member");
        json j = json::object();
        auto put = [&](const auto& f) {
            // Unstored entries have a null key and are skipped before the key is used.
            if constexpr (std::decay_t<decltype(f)>::use != Use::Unstored)
                j[f.key] = encode(std::invoke(f.get, v));
        };
        std::apply([&](const auto&... f) { (put(f), ...); }, describe(Of<T>{}));
        return j;
    } else if constexpr (Holds<T, std::optional>) {
        return v ? encode(*v) : json();  // an empty port is null
    } else if constexpr (Bytes<T>) {     // lower-case hexadecimal
        std::string s;
        for (const std::uint8_t b : v)
            s += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
        return s;
    } else if constexpr (FixedList<T> || Holds<T, std::vector>) {
        json j = json::array();
        for (const auto& e : v) j.push_back(encode(e));
        return j;
    } else if constexpr (std::is_same_v<T, Shelf>) {  // a list; each disk holds its serial
        json j = json::array();
        // The map key is not written. On reading, each disk is filed again under its own serial.
        for (const auto& [serial, d] : v) j.push_back(encode(d));
        return j;
    } else if constexpr (std::is_same_v<T, Registers>) {  // {"<decimal address>": value}
        json j = json::object();
        // JSON object keys are strings, so the register address is written in decimal. For
        // example, address 300 becomes "300".
        for (const auto& [reg, val] : v) j[std::to_string(reg)] = val;
        return j;
    } else if constexpr (std::is_same_v<T, Voltage>) {
        // A four-element array in the order low, high, reading, scale, the same order decode
        // reads.
        return {v.low, v.high, v.reading, v.scale};
    } else {
        // Falls back on the library's own conversion for everything the branches above do not
        // name.
        return v;  // numbers, flags and text as themselves
    }
}

struct Key {
    const char* name;
    const char* count;  // what a fixed-length list must hold
};

// Never returns: every problem ends the whole read with a StateError.
[[noreturn]] void refuse(const Key& at, const std::string& problem) {
    throw StateError(std::string("field \"") + at.name + "\" " + problem);
}

// Reads j into a freshly made out; throws StateError naming the key.
template <class T>
void decode(const json& j, T& out, const Key& at) {
    if constexpr (Described<T>) {
        if (!j.is_object()) refuse(at, "has the wrong type");
        auto take = [&](const auto& f) {
            constexpr Use use = std::decay_t<decltype(f)>::use;
            if constexpr (use == Use::Stored || use == Use::Defaulted) {
                // A missing Defaulted key leaves whatever value out already had. A missing Stored
                // key throws at once, so later entries are not read.
                if (const auto it = j.find(f.key); it != j.end())
                    decode(*it, std::invoke(f.get, out), Key{f.key, f.count});
                else if (use == Use::Stored)
                    throw StateError(std::string("missing field \"") + f.key + "\"");
            }
        };
        std::apply([&](const auto&... f) { (take(f), ...); }, describe(Of<T>{}));
        // Runs only after every entry is read, so rules that span members see the complete struct.
        check(out);
    } else if constexpr (Holds<T, std::optional>) {
        // Null leaves the optional empty. Otherwise a default value is emplaced and then filled
        // in.
        if (!j.is_null()) decode(j, out.emplace(), at);
    } else if constexpr (Bytes<T>) {
        if (!j.is_string()) refuse(at, "has the wrong type");
        const auto& s = j.get_ref<const std::string&>();
        // The length must be exact: a 16-byte array needs exactly 32 characters.
        if (s.size() != 2 * out.size()) refuse(at, "has the wrong length");
        for (std::size_t i = 0; i < out.size(); ++i)
            if (std::from_chars(&s[2 * i], &s[2 * i + 2], out[i], 16).ptr != &s[2 * i + 2])
                refuse(at, "is not hexadecimal");
    } else if constexpr (FixedList<T>) {
        // The count must match exactly. For example: field "ports" must hold five ports.
        if (!j.is_array() || j.size() != out.size())
            refuse(at, std::string("must hold ") + (at.count ? at.count : "its entries"));
        // Elements are reported under the list's own key, not an index.
        for (std::size_t i = 0; i < out.size(); ++i) decode(j[i], out[i], at);
    } else if constexpr (Holds<T, std::vector>) {
        if (!j.is_array()) refuse(at, "has the wrong type");
        // Each JSON element is decoded into a new default element appended to out.
        for (const json& e : j) decode(e, out.emplace_back(), at);
    } else if constexpr (std::is_same_v<T, Shelf>) {
        if (!j.is_array()) refuse(at, "has the wrong type");
        for (const json& e : j) {
            Disk d;
            decode(e, d, at);
            // If two disks share a serial, the later one replaces the earlier.
            out[d.serial] = std::move(d);
        }
    } else if constexpr (std::is_same_v<T, Registers>) {
        if (!j.is_object()) refuse(at, "must be an object");
        for (const auto& [name, value] : j.items()) {
            std::uint16_t reg = 0;
            const char* end = name.data() + name.size();
            // The key must be a nonempty run of decimal digits, and the value an unsigned number
            // no greater than 255. For example, "12a" and a value of 300 are both refused.
            if (name.empty() || std::from_chars(name.data(), end, reg).ptr != end ||
                !value.is_number_unsigned() || value.template get<std::uint64_t>() > 0xFF)
                refuse(at, "holds a bad entry");
            out[reg] = value.template get<std::uint8_t>();
        }
    } else if constexpr (std::is_same_v<T, Voltage>) {
        if (!j.is_array() || j.size() != 4)
            throw StateError("a voltage channel must hold four bytes");
        std::uint8_t* parts[] = {&out.low, &out.high, &out.reading, &out.scale};
        // Each part is decoded as a uint8_t, so each must lie in 0..255.
        for (std::size_t i = 0; i < 4; ++i) decode(j[i], *parts[i], at);
    } else if constexpr (std::is_same_v<T, bool>) {
        // Tested before the integral branch, since bool is itself an integral type.
        if (!j.is_boolean()) refuse(at, "has the wrong type");
        out = j.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (!j.is_number_integer()) refuse(at, "has the wrong type");
        // The range is checked in the JSON number's own signedness. For example, -1 or 300 into a
        // uint8_t are both refused.
        if (j.is_number_unsigned() ? !std::in_range<T>(j.get<std::uint64_t>())
                                   : !std::in_range<T>(j.get<std::int64_t>()))
            refuse(at, "is out of range");
        out = j.get<T>();
    } else {
        // Only double and string may reach this branch, so any other member type fails to compile.
        static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::string>);
        // A double accepts integer JSON numbers as well.
        if (std::is_same_v<T, double> ? !j.is_number() : !j.is_string())
            refuse(at, "has the wrong type");
        out = j.get<T>();
    }
}

}  // namespace

json stateToJson(const State& s) { return encode(s); }

std::string jsonText(const json& j, int indent) {
    return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

State stateFromJson(const json& j) {
    // Tested here so the message names the state as a whole, before decode would refuse the root
    // key.
    if (!j.is_object()) throw StateError("the state is not a JSON object");
    State s;
    // The root key "state" appears only in a message if decode refuses the top level.
    decode(j, s, Key{"state", nullptr});
    return s;
}

}  // namespace emu
