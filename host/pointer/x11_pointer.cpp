// The X pointer: moves and buttons through XTest, by libxdo as the X keys are. Positions are fractions of
// the screen, scaled to the default screen's size when the output opens.
#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "host/pointer/pointer_output.hpp"

extern "C" {
#include <xdo.h>
}

namespace orv::host {
namespace {

int x_button(PointerButton button) noexcept {
    switch (button) {
        case PointerButton::left: return 1;
        case PointerButton::middle: return 2;
        case PointerButton::right: return 3;
    }
    return 1;
}

class X11Pointer final : public PointerOutput {
public:
    X11Pointer() {
        const char* display_name = std::getenv("DISPLAY");
        if (display_name == nullptr || *display_name == '\0') {
            throw std::runtime_error("--pointer x11: DISPLAY is not set (no X display to move the pointer on)");
        }
        Display* display = XOpenDisplay(display_name);
        if (display == nullptr) {
            throw std::runtime_error(std::string("--pointer x11: cannot open the X display \"") + display_name + "\"");
        }
        xdo_ = xdo_new_with_opened_display(display, display_name, 1);
        if (xdo_ == nullptr) {
            XCloseDisplay(display);
            throw std::runtime_error(std::string("--pointer x11: the X display \"") + display_name +
                                     "\" offers no XTEST extension");
        }
        screen_ = DefaultScreen(display);
        width_ = DisplayWidth(display, screen_);
        height_ = DisplayHeight(display, screen_);
    }
    ~X11Pointer() override {
        XSync(xdo_->xdpy, False);
        xdo_free(xdo_);
    }
    X11Pointer(const X11Pointer&) = delete;
    X11Pointer& operator=(const X11Pointer&) = delete;

    const char* name() const noexcept override { return "x11"; }
    void move(std::int64_t, double x, double y) noexcept override {
        const int px = static_cast<int>(std::lround(x * (width_ - 1)));
        const int py = static_cast<int>(std::lround(y * (height_ - 1)));
        if (px == x_ && py == y_) return;
        x_ = px;
        y_ = py;
        xdo_move_mouse(xdo_, px, py, screen_);
        XSync(xdo_->xdpy, False);
    }
    void button(std::int64_t, PointerButton button, bool down) noexcept override {
        if (down) {
            xdo_mouse_down(xdo_, CURRENTWINDOW, x_button(button));
        } else {
            xdo_mouse_up(xdo_, CURRENTWINDOW, x_button(button));
        }
        XSync(xdo_->xdpy, False);
    }
    void scroll(std::int64_t, int lines) noexcept override {
        // Wheel clicks are buttons 4 (up) and 5 (down), pressed and released once per line.
        const int wheel = lines > 0 ? 5 : 4;
        for (int n = std::abs(lines); n > 0; --n) xdo_click_window(xdo_, CURRENTWINDOW, wheel);
        XSync(xdo_->xdpy, False);
    }

private:
    xdo_t* xdo_ = nullptr;
    int screen_ = 0;
    int width_ = 1;
    int height_ = 1;
    int x_ = -1;
    int y_ = -1;
};

}  // namespace

std::unique_ptr<PointerOutput> x11_pointer_output() { return std::make_unique<X11Pointer>(); }

}  // namespace orv::host
