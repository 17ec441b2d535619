// The uinput pointer: a virtual absolute pointing device made with libevdev's uinput helper, for Wayland
// sessions and consoles. It reports ABS_X/ABS_Y over the whole screen with mouse buttons and a wheel, as a
// virtual machine's USB tablet does; desktops map such a device onto the screen one to one, so neither the
// screen's size nor the pointer acceleration of relative mice changes where the pointer lands.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>

#include "host/pointer/pointer_output.hpp"

namespace orv::host {
namespace {

constexpr int axis_max = 65535;

unsigned evdev_button(PointerButton button) noexcept {
    switch (button) {
        case PointerButton::left: return BTN_LEFT;
        case PointerButton::middle: return BTN_MIDDLE;
        case PointerButton::right: return BTN_RIGHT;
    }
    return BTN_LEFT;
}

std::size_t button_index(PointerButton button) noexcept {
    switch (button) {
        case PointerButton::left: return 0;
        case PointerButton::middle: return 1;
        case PointerButton::right: return 2;
    }
    return 0;
}

class UinputPointer final : public PointerOutput {
public:
    UinputPointer() {
        libevdev* device = libevdev_new();
        if (device == nullptr) throw std::runtime_error("--pointer uinput: out of memory");
        libevdev_set_name(device, "orv virtual pointer");
        libevdev_enable_event_type(device, EV_KEY);
        for (const unsigned code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}) {
            libevdev_enable_event_code(device, EV_KEY, code, nullptr);
        }
        input_absinfo axis{};
        axis.minimum = 0;
        axis.maximum = axis_max;
        libevdev_enable_event_type(device, EV_ABS);
        libevdev_enable_event_code(device, EV_ABS, ABS_X, &axis);
        libevdev_enable_event_code(device, EV_ABS, ABS_Y, &axis);
        libevdev_enable_event_type(device, EV_REL);
        libevdev_enable_event_code(device, EV_REL, REL_WHEEL, nullptr);
        const int rc = libevdev_uinput_create_from_device(device, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput_);
        libevdev_free(device);
        if (rc < 0) {
            throw std::runtime_error(std::string("--pointer uinput: cannot open /dev/uinput: ") + std::strerror(-rc) +
                                     " (load the uinput module and give this user write access to /dev/uinput,"
                                     " for example through the input group)");
        }
    }
    // A button still held when orv ends would stay down until the device goes.
    ~UinputPointer() override {
        for (const PointerButton b : {PointerButton::left, PointerButton::middle, PointerButton::right}) {
            if (held_[button_index(b)]) button(0, b, false);
        }
        libevdev_uinput_destroy(uinput_);
    }
    UinputPointer(const UinputPointer&) = delete;
    UinputPointer& operator=(const UinputPointer&) = delete;

    const char* name() const noexcept override { return "uinput"; }
    void move(std::int64_t, double x, double y) noexcept override {
        const int ax = static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * axis_max));
        const int ay = static_cast<int>(std::lround(std::clamp(y, 0.0, 1.0) * axis_max));
        if (ax == x_ && ay == y_) return;
        x_ = ax;
        y_ = ay;
        libevdev_uinput_write_event(uinput_, EV_ABS, ABS_X, ax);
        libevdev_uinput_write_event(uinput_, EV_ABS, ABS_Y, ay);
        libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
    }
    void button(std::int64_t, PointerButton button, bool down) noexcept override {
        held_[button_index(button)] = down;
        libevdev_uinput_write_event(uinput_, EV_KEY, evdev_button(button), down ? 1 : 0);
        libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
    }
    void scroll(std::int64_t, int lines) noexcept override {
        // REL_WHEEL counts notches away from the user (upwards): the sign turns round.
        libevdev_uinput_write_event(uinput_, EV_REL, REL_WHEEL, -lines);
        libevdev_uinput_write_event(uinput_, EV_SYN, SYN_REPORT, 0);
    }

private:
    libevdev_uinput* uinput_ = nullptr;
    std::array<bool, 3> held_{};
    int x_ = -1;
    int y_ = -1;
};

}  // namespace

std::unique_ptr<PointerOutput> uinput_pointer_output() { return std::make_unique<UinputPointer>(); }

}  // namespace orv::host
