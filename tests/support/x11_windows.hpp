// Windows of a chosen class on a test's own X server, and the active window a window manager would name
// (Xvfb runs none). Include it last: Xlib's macros (None, Status, Bool) clash with other headers.
#pragma once

#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orv::host::test {

inline Window class_window(Display* display, const char* instance, const char* name) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    std::string instance_text = instance;
    std::string name_text = name;
    XClassHint hint{instance_text.data(), name_text.data()};
    XSetClassHint(display, window, &hint);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// Sets the root window's _NET_ACTIVE_WINDOW to the window.
inline void set_active(Display* display, Window window) {
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&window), 1);
    XSync(display, False);
}

}  // namespace orv::host::test
