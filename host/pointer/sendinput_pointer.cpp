// The Windows pointer: moves, buttons and the wheel through SendInput. Moves are absolute over the whole
// virtual desktop (every monitor), in SendInput's 0 to 65535 coordinates, so no pointer acceleration applies.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "host/pointer/pointer_output.hpp"

namespace orv::host {
namespace {

std::size_t button_index(PointerButton button) noexcept {
    switch (button) {
        case PointerButton::left: return 0;
        case PointerButton::middle: return 1;
        case PointerButton::right: return 2;
    }
    return 0;
}

DWORD button_flag(PointerButton button, bool down) noexcept {
    switch (button) {
        case PointerButton::left: return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        case PointerButton::middle: return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
        case PointerButton::right: return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    }
    return 0;
}

void send_mouse(DWORD flags, LONG dx, LONG dy, DWORD data) noexcept {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = dx;
    input.mi.dy = dy;
    input.mi.mouseData = data;
    input.mi.dwFlags = flags;
    ::SendInput(1, &input, sizeof input);
}

class SendInputPointer final : public PointerOutput {
public:
    SendInputPointer() = default;
    // A button still held when orv ends would stay down for the whole desktop.
    ~SendInputPointer() override {
        constexpr std::array<PointerButton, 3> buttons = {PointerButton::left, PointerButton::middle,
                                                          PointerButton::right};
        for (const PointerButton b : buttons) {
            if (held_[button_index(b)]) button(0, b, false);
        }
    }
    SendInputPointer(const SendInputPointer&) = delete;
    SendInputPointer& operator=(const SendInputPointer&) = delete;

    const char* name() const noexcept override { return "sendinput"; }
    void move(std::int64_t, double x, double y) noexcept override {
        const LONG dx = static_cast<LONG>(std::lround(std::clamp(x, 0.0, 1.0) * 65535.0));
        const LONG dy = static_cast<LONG>(std::lround(std::clamp(y, 0.0, 1.0) * 65535.0));
        if (dx == x_ && dy == y_) return;
        x_ = dx;
        y_ = dy;
        send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK, dx, dy, 0);
    }
    void button(std::int64_t, PointerButton button, bool down) noexcept override {
        held_[button_index(button)] = down;
        send_mouse(button_flag(button, down), 0, 0, 0);
    }
    void scroll(std::int64_t, int lines) noexcept override {
        // WHEEL_DELTA per line, positive away from the user (upwards), so the sign turns round.
        send_mouse(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(-lines * WHEEL_DELTA));
    }

private:
    std::array<bool, 3> held_{};
    LONG x_ = -1;
    LONG y_ = -1;
};

}  // namespace

std::unique_ptr<PointerOutput> sendinput_pointer_output() { return std::make_unique<SendInputPointer>(); }

}  // namespace orv::host
