// Ready-made enclosures for tests and for the daemon's --sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "enclosure.h"

namespace emu::scenario {

// Size units (32 MiB) of a disk of tb decimal terabytes.
std::uint32_t unitsFromTB(double tb);

// A plausible disk: model and serial depend on the index, size on tb.
DiskRecipe disk(int index, double tb);

// Plugs one disk per size into ports 0, 1, ... and clears the resulting
// notifications, as if the disks had been there all along.
void disks(Enclosure& e, const std::vector<double>& tb);

// Creates an array on the given ports (whole disks, page 0) without raising
// notifications. Level values as stored: RAID 10 is kRaid1 with four ports.
// Returns the RAID port, or -1 when the layout is refused.
int array(Enclosure& e, std::uint8_t level, const std::vector<int>& ports,
          const std::vector<int>& spares = {}, const std::string& name = "");

// Four disks (2, 2, 3 and 4 TB), a RAID 1 on ports 0 and 1, ports 2 and 3
// free, port 4 empty.
void sample(Enclosure& e);

// What `volkit-emu --sample` starts with: four disks (2, 2, 3 and 4 TB), a
// RAID 1 on ports 0 and 1 with the 3 TB disk on port 2 as its spare, and the
// 4 TB disk on port 3 free.
void showcase(Enclosure& e);

}  // namespace emu::scenario
