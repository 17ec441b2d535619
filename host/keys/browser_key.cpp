#include "host/keys/browser_key.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace orv::host {
namespace {

const KeyInfo* named(std::string_view name) noexcept {
    const auto rows = key_map();
    const auto it = std::find_if(rows.begin(), rows.end(), [name](const KeyInfo& row) { return name == row.name; });
    return it != rows.end() ? &*it : nullptr;
}

// Browser codes whose key-table name is not their own name in snake case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> renamed{{
    {"ShiftLeft", "left_shift"},       {"ShiftRight", "right_shift"},     {"ControlLeft", "left_control"},
    {"ControlRight", "right_control"}, {"AltLeft", "left_alt"},           {"AltRight", "right_alt"},
    {"MetaLeft", "left_windows"},      {"MetaRight", "right_windows"},    {"OSLeft", "left_windows"},
    {"OSRight", "right_windows"},      {"Backquote", "grave"},            {"BracketLeft", "left_bracket"},
    {"BracketRight", "right_bracket"}, {"Quote", "apostrophe"},           {"IntlBackslash", "less_greater"},
    {"ContextMenu", "applications"},   {"NumpadEnter", "enter"},          {"Escape", "escape"},
    {"NumpadComma", "keypad_separator"}, {"AudioVolumeMute", "volume_mute"},
}};

}  // namespace

const KeyInfo* browser_key(std::string_view code) noexcept {
    for (const auto& [from, to] : renamed) {
        if (code == from) return named(to);
    }
    std::string name;
    if (code.size() == 4 && code.starts_with("Key")) {
        name = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(code[3]))));
    } else if (code.size() == 6 && code.starts_with("Digit")) {
        name = code.substr(5);
    } else if (code.starts_with("Arrow")) {
        code.remove_prefix(5);
    } else if (code.starts_with("Numpad")) {
        code.remove_prefix(6);
        name = "keypad_";
    }
    if (name.empty() || name == "keypad_") {
        // The rest by their names in snake case: PageUp is page_up, F5 f5, Numpad4 keypad_4.
        for (std::size_t i = 0; i < code.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(code[i]);
            if (std::isupper(c) != 0 && i > 0 && name != "keypad_") name += '_';
            name += static_cast<char>(std::tolower(c));
        }
    }
    return named(name);
}

bool browser_modifier(std::string_view code) noexcept {
    for (const std::string_view prefix : {"Shift", "Control", "Alt", "Meta", "OS"}) {
        if (code.starts_with(prefix) && (code.ends_with("Left") || code.ends_with("Right"))) return true;
    }
    return false;
}

}  // namespace orv::host
