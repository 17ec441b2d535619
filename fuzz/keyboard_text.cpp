// Keyboard text decoding and keyboard action checks on arbitrary bytes: decoding either fails with a
// std::exception or gives UTF-16 that encodes back to exactly the input bytes; the action checks and the
// landmark catalogue never fail in any other way.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "support/target.hpp"
#include "input/keyboard.hpp"
#include "input/landmark.hpp"
#include "support/check.hpp"

namespace {

using namespace orv;

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 back to UTF-8; unpaired surrogates are a broken property of the decoder.
std::string encode(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            ORV_FUZZ_CHECK(i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF);
            const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            append_utf8(out, c);
            ++i;
        } else {
            ORV_FUZZ_CHECK(u < 0xDC00 || u > 0xDFFF);
            append_utf8(out, u);
        }
    }
    return out;
}

void check_text(std::string_view text) {
    std::u16string units;
    try {
        units = keyboard_text(text);
    } catch (const std::exception&) {
        return;
    }
    ORV_FUZZ_CHECK(encode(units) == text);
}

void check_actions(const std::uint8_t* data, std::size_t size) {
    KeyboardAction shortcut;
    for (std::size_t i = 0; i + 4 <= size && shortcut.keys.size() < 40; i += 4) {
        // Mostly small codes, sometimes whole 32-bit values.
        const std::uint32_t raw = static_cast<std::uint32_t>(data[i]) | (static_cast<std::uint32_t>(data[i + 1]) << 8) |
                                  (static_cast<std::uint32_t>(data[i + 2]) << 16) |
                                  (static_cast<std::uint32_t>(data[i + 3]) << 24);
        shortcut.keys.push_back((data[i + 1] & 0x80) != 0 ? static_cast<std::int32_t>(raw) : data[i]);
    }
    KeyboardAction text;
    text.type = KeyboardActionType::text;
    text.text.assign(reinterpret_cast<const char*>(data), size);
    const std::vector<KeyboardAction> actions{shortcut, text};
    for (std::size_t n = 0; n <= actions.size(); ++n) {
        try {
            validate_keyboard(std::span<const KeyboardAction>(actions.data(), n));
        } catch (const std::exception&) {
        }
    }
    static_cast<void>(system_keyboard_action(shortcut));
    for (const std::int32_t key : shortcut.keys) static_cast<void>(supported_keyboard_key(key));
}

void check_landmark(std::string_view name) {
    std::int32_t index = 0;
    try {
        index = landmark_index(name);
    } catch (const std::exception&) {
        return;
    }
    ORV_FUZZ_CHECK(index >= 0 && index < landmark_index_count);
    ORV_FUZZ_CHECK(landmark_index(landmark_name(index)) == index);
    ORV_FUZZ_CHECK(mirrored_landmark(mirrored_landmark(index)) == index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_text(text);
    check_actions(data, size);
    // Landmark names are short: a longer text matches none, and each refusal costs a throw.
    if (size <= 64) check_landmark(text);
    return 0;
}
