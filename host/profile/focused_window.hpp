// The class of the window that has the focus on the desktop: on X11 the root window's
// _NET_ACTIVE_WINDOW (which window managers keep), or the input focus where there is none, then that
// window's WM_CLASS; on Windows the program of the foreground window, by its file name. Asked a few
// times a second by orv live to follow the focused program.
#pragma once

#include <memory>

#include "host/profile/program_choice.hpp"

namespace orv::host {

class FocusedWindow {
public:
    virtual ~FocusedWindow() = default;
    // The focused window's class now; empty names when none is focused, it has none or it just closed.
    virtual WindowClass window_class() noexcept = 0;
};

// On X11 the display named by DISPLAY; throws std::runtime_error with the reason when it cannot be opened
// or this orv was built without X11 (or Windows).
std::unique_ptr<FocusedWindow> open_focused_window();

}  // namespace orv::host
