// The Windows back end: keys and text through SendInput. A key goes by its virtual-key code as the
// configuration gives it, with its scan code for programs that read those (games among them); text goes
// as UTF-16 code units with KEYEVENTF_UNICODE, so any character is typed whatever the keyboard layout.
#include <windows.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/keys/key_output.hpp"

namespace orv::host {
namespace {

// Keys whose scan codes carry the E0 prefix: without KEYEVENTF_EXTENDEDKEY Windows reads them as their
// numeric keypad twins (an arrow as keypad 4, Insert as keypad 0).
bool extended(std::int32_t code) {
    switch (code) {
        case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME:
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
        case VK_INSERT: case VK_DELETE: case VK_SNAPSHOT: case VK_DIVIDE: case VK_NUMLOCK:
        case VK_LWIN: case VK_RWIN: case VK_APPS: case VK_RCONTROL: case VK_RMENU:
            return true;
        default:
            return false;
    }
}

INPUT key_input(WORD code, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(code, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (extended(code) ? KEYEVENTF_EXTENDEDKEY : 0);
    return input;
}

INPUT unit_input(char16_t unit, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = static_cast<WORD>(unit);
    input.ki.dwFlags = KEYEVENTF_UNICODE | (down ? 0 : KEYEVENTF_KEYUP);
    return input;
}

class SendInputOutput final : public KeyOutput {
public:
    const char* name() const noexcept override { return "sendinput"; }
    bool reaches_desktop() const noexcept override { return true; }
    bool sends(const KeyInfo& key) const noexcept override { return key.code > 0 && key.code < 255; }
    bool types(char32_t c) const noexcept override { return c >= 0x20 || c == U'\n' || c == U'\t' || c == U'\b'; }

    void key(const KeySource&, const KeyInfo& key, bool down) noexcept override {
        INPUT input = key_input(static_cast<WORD>(key.code), down);
        ::SendInput(1, &input, sizeof input);
    }

    // The whole text in one SendInput call, so that no other input lands in its middle. Line feed, tab and
    // backspace go as their keys, which every program understands; the rest as code units.
    void text(const KeySource&, const PreparedText& text) noexcept override {
        inputs_.clear();
        for (const char16_t unit : text.units) {
            WORD key = 0;
            if (unit == u'\n') key = VK_RETURN;
            if (unit == u'\t') key = VK_TAB;
            if (unit == u'\b') key = VK_BACK;
            if (key != 0) {
                inputs_.push_back(key_input(key, true));
                inputs_.push_back(key_input(key, false));
            } else if (unit >= 0x20) {
                inputs_.push_back(unit_input(unit, true));
                inputs_.push_back(unit_input(unit, false));
            }
        }
        if (!inputs_.empty()) ::SendInput(static_cast<UINT>(inputs_.size()), inputs_.data(), sizeof(INPUT));
    }

private:
    std::vector<INPUT> inputs_;
};

}  // namespace

std::unique_ptr<KeyOutput> sendinput_key_output() { return std::make_unique<SendInputOutput>(); }

}  // namespace orv::host
