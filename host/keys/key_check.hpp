// Key codes a configuration may hold that are accepted but are probably not what its author meant: the
// code of a lower-case letter or of a character (which names another key), and keys that a key back end of
// this platform cannot press. Names come from the key table (key_map.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/model.hpp"

namespace orv::host {

// One line per doubtful key code: "inputs[0].keyboard[0].keys[0]: key 116 is f5; the letter t is 84".
std::vector<std::string> key_warnings(const Configuration& configuration);

// "f5 (116)", or "key 300" for a code outside the table.
std::string key_label(std::int32_t code);

// Every code of the table with its name and where it cannot be pressed, one line each: "116 f5".
std::vector<std::string> key_list();

}  // namespace orv::host
