// The key a browser reports (KeyboardEvent.code, which names the physical key whatever the layout) as a
// row of the key table, so that the page needs no key table of its own.
#pragma once

#include <string_view>

#include "host/keys/key_map.hpp"

namespace orv::host {

// The row of a browser key code ("KeyA", "Digit1", "F5", "ArrowLeft", "PageUp", "Numpad4", "ShiftLeft"),
// or null for a code the table has no key for.
const KeyInfo* browser_key(std::string_view code) noexcept;

// Whether the browser code is one of the modifiers (Control, Alt, Shift, Meta, either side).
bool browser_modifier(std::string_view code) noexcept;

}  // namespace orv::host
