#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "host/profile/focused_window.hpp"

namespace orv::host {
namespace {

// A window can close between asking which one is focused and asking its class: Xlib's default handler
// would end the process on that BadWindow. Requests of this module fail quietly instead.
int ignore_error(Display*, XErrorEvent*) { return 0; }

class X11FocusedWindow final : public FocusedWindow {
public:
    explicit X11FocusedWindow(Display* display)
        : display_(display), active_(XInternAtom(display, "_NET_ACTIVE_WINDOW", False)) {
        XSetErrorHandler(ignore_error);
    }
    ~X11FocusedWindow() override { XCloseDisplay(display_); }
    X11FocusedWindow(const X11FocusedWindow&) = delete;
    X11FocusedWindow& operator=(const X11FocusedWindow&) = delete;

    WindowClass window_class() noexcept override {
        WindowClass out;
        const Window window = focused();
        if (window == None || window == PointerRoot) return out;
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(display_, window, &hint) != 0) {
            try {
                if (hint.res_name != nullptr) out.instance = hint.res_name;
                if (hint.res_class != nullptr) out.name = hint.res_class;
            } catch (...) {
                out = {};
            }
            if (hint.res_name != nullptr) XFree(hint.res_name);
            if (hint.res_class != nullptr) XFree(hint.res_class);
        }
        XSync(display_, False);  // errors of the requests above arrive (and are dropped) now
        return out;
    }

private:
    Window focused() noexcept {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window window = None;
        const int status = XGetWindowProperty(display_, DefaultRootWindow(display_), active_, 0, 1, False, XA_WINDOW,
                                              &type, &format, &count, &after, &data);
        const bool found = status == Success && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr;
        if (found) window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr) XFree(data);
        if (found) return window;
        // No window manager keeps _NET_ACTIVE_WINDOW: the input focus is the focused window.
        int revert = 0;
        XGetInputFocus(display_, &window, &revert);
        return window;
    }

    Display* display_;
    Atom active_;
};

}  // namespace

std::unique_ptr<FocusedWindow> open_focused_window() {
    const char* name = std::getenv("DISPLAY");
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error(std::string("cannot open the X display ") + (name != nullptr ? name : "(DISPLAY is not set)") +
                                 " to follow the focused program");
    }
    return std::make_unique<X11FocusedWindow>(display);
}

}  // namespace orv::host
