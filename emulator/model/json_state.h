// The controller state as JSON: what the daemon keeps in its state folder
// and shows in its status file. The flash banks are kept apart; of the
// flash, only its timing is here.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "model.h"

namespace emu {

// A state description that cannot be read; what() says which field.
struct StateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

nlohmann::json stateToJson(const State& s);
// The text of j. Text a host wrote (an array's name) need not be UTF-8: such
// bytes become U+FFFD, where JSON would refuse the whole text.
std::string jsonText(const nlohmann::json& j, int indent = -1);
// Throws StateError on a missing field, a wrong type or a value out of range.
State stateFromJson(const nlohmann::json& j);

}  // namespace emu
