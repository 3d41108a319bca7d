// The controller state as JSON: what the daemon keeps in its state folder
// and shows in its status file. Flash contents are not part of it.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "model.h"

namespace emu {

// A state description that cannot be read; what() says which field.
struct StateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

nlohmann::json stateToJson(const State& s);
// Throws StateError on a missing or malformed field.
State stateFromJson(const nlohmann::json& j);

}  // namespace emu
