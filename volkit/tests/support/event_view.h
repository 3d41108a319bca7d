// Events as tests compare them. Callers fill the event array with 0xEE
// first, so a field the library did not write reads as -1.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "volkit.h"

namespace volkit::test {

inline constexpr std::uint8_t kUnwritten = 0xEE;

struct Ev {
    std::uint32_t type;
    int raid;  // -1: not written
    int disk;
    bool operator==(const Ev&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{" << e.type << ", raid " << e.raid << ", disk " << e.disk << "}";
}

inline std::vector<Ev> eventsOf(const EventInfo* out, int n) {
    std::vector<Ev> evs;
    for (int i = 0; i < n; ++i)
        evs.push_back({out[i].EventType, out[i].RaidID == kUnwritten ? -1 : out[i].RaidID,
                       out[i].DiskID == kUnwritten ? -1 : out[i].DiskID});
    return evs;
}

}  // namespace volkit::test
