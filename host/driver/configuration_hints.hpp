// What a person needs after the library's refusal of a configuration: the range an integer must lie in,
// or the key, by name, that a shortcut names twice or cannot press.
#pragma once

#include <string>

namespace orv::host {

// " (allowed: 0 to 1000)", " (\"space\" is key 32; `orv keys` lists them)", " (space (32) is given twice)",
// or "" when there is nothing to add. `message` is the library's message for `text`.
std::string configuration_hint(const std::string& text, const std::string& message);

}  // namespace orv::host
