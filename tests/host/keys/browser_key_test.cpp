// The browser's key codes as rows of the key table: one case per way a code is named.
#include "host/keys/browser_key.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orv::host {
namespace {

TEST(BrowserKey, EveryKindOfBrowserCodeFindsItsVirtualKey) {
    const struct {
        const char* code;
        int virtual_key;
        const char* name;
    } cases[] = {
        {"KeyA", 65, "a"},          {"KeyZ", 90, "z"},           {"Digit0", 48, "0"},         {"F5", 116, "f5"},
        {"F24", 135, "f24"},        {"ArrowLeft", 37, "left"},   {"PageUp", 33, "page_up"},   {"Enter", 13, "enter"},
        {"Space", 32, "space"},     {"Escape", 27, "escape"},    {"CapsLock", 20, "caps_lock"},
        {"Numpad4", 100, "keypad_4"}, {"NumpadMultiply", 106, "keypad_multiply"}, {"ShiftLeft", 160, "left_shift"},
        {"ControlRight", 163, "right_control"}, {"MetaLeft", 91, "left_windows"}, {"Backquote", 192, "grave"},
        {"BracketLeft", 219, "left_bracket"}, {"Quote", 222, "apostrophe"}, {"Semicolon", 186, "semicolon"},
        {"PrintScreen", 44, "print_screen"}, {"MediaPlayPause", 179, "media_play_pause"},
    };
    for (const auto& c : cases) {
        const KeyInfo* key = browser_key(c.code);
        ASSERT_NE(key, nullptr) << c.code;
        EXPECT_EQ(key->code, c.virtual_key) << c.code;
        EXPECT_STREQ(key->name, c.name) << c.code;
    }
}

TEST(BrowserKey, CodesWithoutAKeyAndModifiers) {
    for (const char* code : {"", "Fn", "KeyAA", "Digit", "Unidentified", "keya", "Numpad"}) {
        EXPECT_EQ(browser_key(code), nullptr) << code;
    }
    for (const char* code : {"ShiftLeft", "ControlRight", "AltLeft", "MetaRight"}) EXPECT_TRUE(browser_modifier(code)) << code;
    for (const char* code : {"KeyS", "Shift", "AltGraph"}) EXPECT_FALSE(browser_modifier(code)) << code;
}

}  // namespace
}  // namespace orv::host
