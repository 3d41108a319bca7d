// What the daemon tells about the drives: the VOLKIT_DRIVES value it prints
// and the JSON text of the `status` file.
#pragma once

#include <string>

#include "enclosure.h"
#include "loops.h"

namespace emu {

// loops is null when the drives are not served as loop devices.
std::string drivesValue(Enclosure& e, const std::string& mount, const Loops* loops);
std::string statusText(Enclosure& e, const std::string& mount, const Loops* loops);

}  // namespace emu
