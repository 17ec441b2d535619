// Keyboard actions bound to inputs: supported key codes, text decoding, list limits, system shortcuts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/model.hpp"

namespace orv {

// True for the 172 virtual-key codes a shortcut may use.
bool supported_keyboard_key(std::int32_t key) noexcept;

// Strict UTF-8 to UTF-16 decoding; throws std::runtime_error on malformed text or invalid characters.
std::u16string keyboard_text(std::string_view text);

// Checks one input's keyboard actions; throws std::runtime_error with the first problem found.
void validate_keyboard(std::span<const KeyboardAction> actions);

// True for shortcuts the operating system reserves (Windows key, alt+tab, ctrl+alt+delete, ...).
bool system_keyboard_action(const KeyboardAction& action) noexcept;

}  // namespace orv
