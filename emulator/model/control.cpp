/*
 * Turns a control text into actions on an Enclosure and carries them out all or none. runControl
 * splits the text into lines, skips blank and '#' lines, and gives each line's words to parse.
 * parse checks the arguments through the helpers above it and throws Bad at the first problem;
 * runControl adds the line number to that message. parse never touches the enclosure: it returns a
 * closure holding only checked values. Once every line has parsed, the closures run in order under
 * the enclosure's lock, and the first one to report a failure makes runControl put the saved state
 * and faults back.
 */
#include "control.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

namespace emu {
namespace {

// A refusal message; thrown by the helpers and parse and caught only in runControl.
struct Bad {
    std::string why;
};

// Input echoed in a refusal: a short prefix, quoted, so that a hostile
// token cannot make a reply (or the daemon's log line) of its own size.
std::string shown(std::string_view s) {
    constexpr std::size_t kShown = 32;
    std::string out = "\"";
    // char may be signed or unsigned, but bytes of 0x80 and up fail this test either way, so they
    // and control characters such as '\r' all show as '?'.
    for (const char c : s.substr(0, kShown)) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    // A 40-character token shows its first 32 characters followed by ... inside the quotes.
    return out + (s.size() > kShown ? "...\"" : "\"");
}

// Same range as shown(): 0x20 to 0x7E, whatever the signedness of char.
bool printable(std::string_view s) {
    for (const char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// The >> operator skips any run of whitespace, so no empty words appear and a trailing '\r' is
// dropped.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// Takes decimal, or hex after 0x, and all of s must be digits. "0x1F" gives 31, while "0x" alone
// stays base 10 and fails at the 'x'. Signs are refused, because from_chars takes no '+' and, for
// an unsigned type, no '-'. Values above max, and overflow, throw Bad.
std::uint64_t number(const std::string& s, const char* what, std::uint64_t max) {
    std::uint64_t v = 0;
    int base = 10;
    std::string_view t = s;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) base = 16, t.remove_prefix(2);
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (ec != std::errc() || end != t.data() + t.size() || v > max)
        throw Bad{std::string(what) + " " + shown(s) + " is not a number from 0 to " +
                  std::to_string(max)};
    return v;
}

// The bound and the range in the message both come from kSataPorts.
int port(const std::string& s) { return static_cast<int>(number(s, "port", kSataPorts - 1)); }
int count(const std::string& s) { return static_cast<int>(number(s, "count", 1000000)); }

// Returns a size in 32 MiB units. A bare word is a unit count from 1 to 0xFFFFFFFF. With TB or GB
// it is decimal bytes, truncated to whole units: 2TB gives 2e12 / 33554432 = 59604.6, so 59604,
// and 500GB gives 14901.
std::uint32_t sizeUnits(const std::string& s) {
    auto suffix = [&](std::string_view sfx) {
        // At least one character must come before the suffix, so "GB" alone has no suffix and then
        // fails in number().
        return s.size() > sfx.size() && std::string_view(s).substr(s.size() - sfx.size()) == sfx;
    };
    // A factor of 0 marks "no suffix".
    double factor = 0;
    std::string digits = s;
    if (suffix("TB"))
        factor = 1e12, digits = s.substr(0, s.size() - 2);
    else if (suffix("GB"))
        factor = 1e9, digits = s.substr(0, s.size() - 2);
    if (factor == 0) {
        const auto v = number(s, "size", 0xFFFFFFFF);
        if (v == 0) throw Bad{"size must not be 0"};
        return static_cast<std::uint32_t>(v);
    }
    // Digits with at most one decimal point: no sign, exponent, NaN or
    // infinity, which would slip past the range check below.
    const bool plain = !digits.empty() &&
                       digits.find_first_not_of("0123456789.") == std::string::npos &&
                       digits.find('.') == digits.rfind('.') && digits != ".";
    double v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // Only well-formed digits get the out-of-range message, e.g. several hundred nines, which no
    // double can hold.
    if (plain && ec == std::errc::result_out_of_range)
        throw Bad{"size " + shown(s) + " is out of range"};
    if (!plain || ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(v))
        throw Bad{"size " + shown(s) + " is not a size like 2TB or 500GB"};
    // 32 * 1024 * 1024 = 33554432 bytes per unit.
    const double units = v * factor / (32.0 * 1024 * 1024);
    // "0.01GB" is 1e7 bytes, only 0.3 units, so it is refused here and not rounded down to 0.
    if (units < 1 || units > 0xFFFFFFFF) throw Bad{"size " + shown(s) + " is out of range"};
    return static_cast<std::uint32_t>(units);
}

// An absent optional argument gives "", which the fault counters read as "any drive".
std::string driveName(const std::vector<std::string>& w, std::size_t i) {
    if (w.size() <= i) return "";
    const std::string& d = w[i];
    // rfind(x, 0) == 0 is a prefix test, so only five-character names from raid0 to raid4 or sata0
    // to sata4 pass.
    const bool ok = (d.rfind("raid", 0) == 0 || d.rfind("sata", 0) == 0) && d.size() == 5 &&
                    d[4] >= '0' && d[4] <= '4';
    if (!ok) throw Bad{"drive " + shown(d) + " is not one of raid0-raid4, sata0-sata4"};
    return d;
}

// Counts only the words after the command. w is never empty here, so w.size() - 1 cannot wrap.
void arity(const std::vector<std::string>& w, std::size_t min, std::size_t max) {
    if (w.size() - 1 < min || w.size() - 1 > max)
        throw Bad{shown(w[0]) + " takes " +
                  (min == max ? std::to_string(min)
                              : std::to_string(min) + " to " + std::to_string(max)) +
                  " arguments"};
}

// Checks one line and returns what doing it means.
std::function<std::string(Enclosure&)> parse(const std::vector<std::string>& w) {
    // Every branch checks its arguments now and copies the results into the closure. The closure
    // returns "" on success; any other text makes runControl refuse the whole script.
    const std::string& c = w[0];
    if (c == "unplug") {
        arity(w, 1, 1);
        const int p = port(w[1]);
        return [p](Enclosure& e) {
            return e.unplug(p) ? "" : "port " + std::to_string(p) + " is empty";
        };
    }
    if (c == "plug") {
        // This has no upper limit, because MODEL may be several words.
        if (w.size() < 5) throw Bad{"\"plug\" takes PORT SERIAL SIZE MODEL"};
        DiskRecipe d;
        const int p = port(w[1]);
        d.serial = w[2];
        if (d.serial.size() > 20)
            throw Bad{"serial " + shown(d.serial) + " is longer than 20 characters"};
        d.sizeUnits = sizeUnits(w[3]);
        // Words are joined by one space: "plug 0 S1 2TB Big   Disk" gives model "Big Disk".
        for (std::size_t i = 4; i < w.size(); ++i) d.model += (i > 4 ? " " : "") + w[i];
        if (d.model.size() > 40) throw Bad{"model is longer than 40 characters"};
        // A disk reports both in ASCII; anything else could not even be saved.
        if (!printable(d.serial))
            throw Bad{"serial " + shown(d.serial) + " is not printable ASCII"};
        if (!printable(d.model)) throw Bad{"model " + shown(d.model) + " is not printable ASCII"};
        return [p, d](Enclosure& e) {
            return e.plug(p, d) ? ""
                                : "port " + std::to_string(p) + " is taken or the serial is in use";
        };
    }
    if (c == "button") {
        arity(w, 0, 0);
        // The comma operator makes the closure return an empty std::string after the call.
        return [](Enclosure& e) { return e.pressButton(), std::string(); };
    }
    if (c == "sata-error") {
        arity(w, 1, 1);
        const auto mask = static_cast<std::uint8_t>(number(w[1], "mask", 0x1F));
        return [mask](Enclosure& e) { return e.raiseSataError(mask), std::string(); };
    }
    if (c == "rebuild-speed") {
        arity(w, 1, 1);
        const auto v = static_cast<double>(number(w[1], "speed", 100000000));
        return [v](Enclosure& e) { return e.setRebuildSpeed(v), std::string(); };
    }
    if (c == "smart") {
        arity(w, 3, 3);
        const int p = port(w[1]);
        const std::string field = w[2];
        const auto v = static_cast<std::uint32_t>(number(w[3], "value", 0xFFFFFFFF));
        // The pointer selects one of the uint32 counters. Null stands for temperature, the one
        // uint8 field, which is why that case needs its own 255 check.
        std::uint32_t SmartState::*counter = nullptr;
        if (field == "power-on-hours")
            counter = &SmartState::powerOnHours;
        else if (field == "reallocated")
            counter = &SmartState::reallocated;
        else if (field == "pending")
            counter = &SmartState::pending;
        else if (field == "offline-uncorrectable")
            counter = &SmartState::offlineUncorrectable;
        else if (field == "crc-errors")
            counter = &SmartState::crcErrors;
        else if (field != "temperature")
            throw Bad{"unknown S.M.A.R.T. field " + shown(field)};
        if (!counter && v > 255) throw Bad{"temperature must be 0 to 255"};
        return [p, counter, v](Enclosure& e) {
            // The empty-port check can only be made when the command runs, so it returns a message
            // and the whole script is put back. with() locks the recursive mutex again while
            // atomically() already holds it.
            return e.with([&](Model& m) -> std::string {
                auto& d = m.state.ports[static_cast<std::size_t>(p)];
                if (!d) return "port " + std::to_string(p) + " is empty";
                if (counter)
                    d->smart.*counter = v;
                else
                    d->smart.temperature = static_cast<std::uint8_t>(v);
                return "";
            });
        };
    }
    if (c == "chip-temperature") {
        arity(w, 1, 1);
        const auto v = static_cast<std::uint8_t>(number(w[1], "temperature", 255));
        return [v](Enclosure& e) {
            e.with([v](Model& m) { m.state.chip.temperature = v; });
            return std::string();
        };
    }
    if (c == "drop" || c == "wrong-seq" || c == "gone" || c == "clear-faults") {
        // The four commands share one branch; only drop and wrong-seq take a count, and n stays 0
        // for the others.
        const bool takesCount = c == "drop" || c == "wrong-seq";
        arity(w, takesCount ? 1 : 0, takesCount ? 1 : 0);
        const int n = takesCount ? count(w[1]) : 0;
        return [c, n](Enclosure& e) {
            if (c == "drop")
                e.dropAnswers(n);
            else if (c == "wrong-seq")
                e.wrongSequence(n);
            else if (c == "gone")
                e.controllerGone();
            else
                e.clearFaults();
            return std::string();
        };
    }
    if (c == "fail-status") {
        arity(w, 1, 2);
        const int n = count(w[1]);
        const auto status =
            static_cast<std::uint8_t>(w.size() > 2 ? number(w[2], "status", 255) : 1);
        if (status == 0) throw Bad{"status 0 is success, not a failure"};
        return [n, status](Enclosure& e) { return e.failStatus(n, status), std::string(); };
    }
    if (c == "read-error" || c == "write-error" || c == "short") {
        arity(w, 1, 2);
        const int n = count(w[1]);
        // DRIVE is optional and becomes the single ioDrive that read, write and short faults
        // share.
        const std::string d = driveName(w, 2);
        return [c, n, d](Enclosure& e) {
            if (c == "read-error")
                e.readErrors(n, d);
            else if (c == "write-error")
                e.writeErrors(n, d);
            else
                e.shortTransfers(n, d);
            return std::string();
        };
    }
    if (c == "delay") {
        arity(w, 2, 2);
        const int n = count(w[1]);
        // The ceiling of 3600000 ms is one hour.
        const auto ms = static_cast<std::uint32_t>(number(w[2], "milliseconds", 3600000));
        return [n, ms](Enclosure& e) { return e.delayAnswers(n, ms), std::string(); };
    }
    throw Bad{"unknown command " + shown(c)};
}

}  // namespace

ControlResult runControl(Enclosure& e, std::string_view text) {
    // The limit is checked before any parsing, so an overlong text is refused whole.
    if (text.size() > kMaxControlText)
        return {false, "the text is longer than " + std::to_string(kMaxControlText) +
                           " bytes; nothing was done"};
    std::vector<std::function<std::string(Enclosure&)>> actions;
    std::istringstream in{std::string(text)};
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNo;
        const auto w = words(line);
        // Only a first word that starts with '#' marks a comment; a '#' later in a line is an
        // ordinary argument.
        if (w.empty() || w[0][0] == '#') continue;
        try {
            actions.push_back(parse(w));
        } catch (const Bad& b) {
            return {false, "line " + std::to_string(lineNo) + ": " + b.why};
        }
    }
    // A text made only of blank and comment lines is refused.
    if (actions.empty()) return {false, "no command given"};
    // A line can also fail when carried out (a port found empty): what the
    // lines before it did is put back, with no other change let in between.
    return e.atomically([&](Model& m, Faults& f) -> ControlResult {
        // These copies are what a failing action restores; they are taken under the same lock the
        // actions run under.
        const State state = m.state;
        const Faults faults = f;
        for (auto& a : actions) {
            // Each action calls e's public methods, which lock the recursive mutex again inside
            // atomically().
            if (std::string why = a(e); !why.empty()) {
                m.state = state;
                f = faults;
                return {false, why};
            }
        }
        return {true, "ok"};
    });
}

}  // namespace emu
