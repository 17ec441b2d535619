// The virtual-key codes that configurations use (the Windows keyboard model), mapped to the Linux side:
// X keysyms for XTest and evdev key codes for uinput. One row per supported code.
#pragma once

#include <cstdint>
#include <span>

namespace orv::host {

struct KeyInfo {
    std::int32_t code = 0;     // virtual-key code, 3 to 254
    const char* name = "";     // short lower-case name, used in messages and printed key lines
    std::uint32_t keysym = 0;  // X keysym; 0 when X has no counterpart
    std::uint16_t evdev = 0;   // evdev KEY_* code; 0 when the kernel has no counterpart
};

// The 172 rows, ordered by code.
std::span<const KeyInfo> key_map() noexcept;
// The row of a code, or null when the code is not supported.
const KeyInfo* key_info(std::int32_t code) noexcept;

}  // namespace orv::host
