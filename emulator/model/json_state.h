// The controller state as JSON: what the daemon keeps in its state folder
// and shows in its status file. The flash banks are kept apart; of the
// flash, only its timing is here.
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
// Throws StateError on a missing field, a wrong type or a value out of range.
State stateFromJson(const nlohmann::json& j);

}  // namespace emu
