/*
 * Checks the keyboard actions of one input and recognises shortcuts that the system reserves.
 * validate_keyboard sends each action to the shortcut or text check and carries running totals
 * through them, so the size limits apply to the whole list and not only to one action. Text is
 * checked by decoding it with keyboard_text, which throws on the first bad sequence. Reserved
 * shortcuts are reported separately by system_keyboard_action and do not fail validation.
 */
#include "input/keyboard.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>

namespace orv {
namespace {

constexpr std::size_t max_actions = 256;
constexpr std::size_t max_keys_per_shortcut = 255;
constexpr std::size_t max_keys_per_input = 1024;
constexpr std::size_t max_text_bytes_per_input = 16384;

struct KeyRange {
    std::int32_t first;
    std::int32_t last;
};

// Both ends of each range are included. Codes in the gaps are refused, such as 94 between 93 and
// 95.
constexpr std::array<KeyRange, 13> supported_ranges{{
    {3, 3},     {8, 9},     {12, 13},   {16, 57},   {65, 93},   {95, 135},  {144, 150},
    {160, 183}, {186, 192}, {219, 223}, {225, 226}, {229, 229}, {246, 254},
}};

[[noreturn]] void invalid_utf8() { throw std::runtime_error("Keyboard text must be valid UTF-8"); }
[[noreturn]] void invalid_character() {
    throw std::runtime_error("Invalid Unicode character in keyboard text");
}

bool contains_any(std::span<const std::int32_t> keys, std::initializer_list<std::int32_t> wanted) {
    return std::any_of(keys.begin(), keys.end(), [&](std::int32_t key) {
        return std::find(wanted.begin(), wanted.end(), key) != wanted.end();
    });
}

// Adds to the caller's key_total before looking at single keys, so the limit covers all shortcuts
// of the input. Since a key may appear only once, a shortcut can hold no more than the 172
// supported codes, whatever its size limit allows.
void validate_shortcut(const KeyboardAction& action, std::size_t& key_total) {
    if (!action.text.empty() || action.keys.empty() || action.keys.size() > max_keys_per_shortcut)
        throw std::runtime_error("A shortcut needs keys only");
    key_total += action.keys.size();
    if (key_total > max_keys_per_input)
        throw std::runtime_error("Maximum 1024 serialized shortcut keys per input");
    std::bitset<256> seen;
    for (const std::int32_t key : action.keys) {
        // Supported codes all lie below 256, so the check guards the table index.
        if (!supported_keyboard_key(key) || seen.test(static_cast<std::size_t>(key)))
            throw std::runtime_error("Duplicate/invalid shortcut key; use _ to repeat a key in sequence");
        seen.set(static_cast<std::size_t>(key));
    }
}

// Counts UTF-8 bytes, not characters, towards the shared total. The decoded result is thrown away;
// the call matters only because it throws on bad text. Empty text passes.
void validate_text(const KeyboardAction& action, std::size_t& text_total) {
    if (!action.keys.empty()) throw std::runtime_error("Text actions cannot contain shortcut keys");
    text_total += action.text.size();
    if (text_total > max_text_bytes_per_input)
        throw std::runtime_error("Maximum 16384 bytes of keyboard text per input");
    (void)keyboard_text(action.text);
}

}  // namespace

bool supported_keyboard_key(std::int32_t key) noexcept {
    return std::any_of(supported_ranges.begin(), supported_ranges.end(),
                       [key](const KeyRange& r) { return key >= r.first && key <= r.last; });
}

std::u16string keyboard_text(std::string_view text) {
    std::u16string units;
    // One reservation is enough, because no sequence yields more units than it has bytes: four
    // bytes become two units, shorter sequences one.
    units.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        std::size_t extra = 0;
        char32_t c = 0;
        // Smallest code point that needs this sequence length; a smaller result is an overlong
        // encoding and is refused below.
        char32_t least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            c = lead & 0x1Fu;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            c = lead & 0x0Fu;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            c = lead & 0x07u;
            least = 0x10000;
        } else {
            // Reached by stray continuation bytes 0x80 to 0xBF, by 0xC0 and 0xC1, which could only
            // start overlong forms, and by 0xF5 and above, which would exceed U+10FFFF.
            invalid_utf8();
        }
        for (std::size_t k = 0; k < extra; ++k) {
            if (i >= text.size()) invalid_utf8();
            const auto next = static_cast<unsigned char>(text[i++]);
            if ((next & 0xC0u) != 0x80u) invalid_utf8();
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            c = (c << 6) | (next & 0x3Fu);
        }
        // The lead byte alone cannot rule these out: E0 82 80 decodes to 0x80, below the 0x800 its
        // length requires, and F4 90 80 80 decodes to 0x110000. The zero character is refused as
        // well.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c < least) invalid_character();
        if (c <= 0xFFFF) {
            units.push_back(static_cast<char16_t>(c));
        } else {
            // Splits the value into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give
            // 0xD83D and lower ten bits 0xDE00.
            const char32_t v = c - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return units;
}

void validate_keyboard(std::span<const KeyboardAction> actions) {
    if (actions.size() > max_actions) throw std::runtime_error("Maximum 256 keyboard actions");
    std::size_t key_total = 0;
    std::size_t text_total = 0;
    for (const KeyboardAction& action : actions) {
        switch (action.type) {
            case KeyboardActionType::shortcut:
                validate_shortcut(action, key_total);
                break;
            case KeyboardActionType::text:
                validate_text(action, text_total);
                break;
            default:
                throw std::runtime_error("Unknown keyboard action type");
        }
    }
}

bool system_keyboard_action(const KeyboardAction& action) noexcept {
    if (action.type == KeyboardActionType::text) return false;
    const std::span<const std::int32_t> keys = action.keys;
    // Each modifier has a generic code and separate left and right codes, and all three must
    // count. Only presence matters, not the order of the keys.
    const bool shift = contains_any(keys, {16, 160, 161});
    const bool control = contains_any(keys, {17, 162, 163});
    const bool alt = contains_any(keys, {18, 164, 165});
    if (contains_any(keys, {91, 92, 95})) return true;
    // Alt with tab, escape, space or F4.
    if (alt && contains_any(keys, {9, 27, 32, 115})) return true;
    if (control && alt && contains_any(keys, {46, 8})) return true;
    return control && shift && contains_any(keys, {27});
}

}  // namespace orv
