// The focused window's class against a real X server: Xvfb and windows of the test's own, focused as a
// window manager would (the input focus and the root window's _NET_ACTIVE_WINDOW).
#include "host/profile/focused_window.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/xvfb.hpp"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orv::host::test {
namespace {

Window class_window(Display* display, const char* instance, const char* name) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    std::string instance_text = instance;
    std::string name_text = name;
    XClassHint hint{instance_text.data(), name_text.data()};
    XSetClassHint(display, window, &hint);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

void set_active(Display* display, Window window) {
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&window), 1);
    XSync(display, False);
}

TEST(FocusedWindow, TellsTheActiveWindowsClassOrTheInputFocusAndSurvivesAClosedWindow) {
    const Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << xvfb.why_not();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto focused = open_focused_window();
    EXPECT_EQ(focused->window_class().name, "");  // nothing focused yet: the root's pointer focus

    const Window terminal = class_window(display, "xterm", "XTerm");
    const Window browser = class_window(display, "Navigator", "firefox");
    // Without a window manager's _NET_ACTIVE_WINDOW, the input focus tells.
    XSetInputFocus(display, terminal, RevertToParent, CurrentTime);
    XSync(display, False);
    WindowClass now = focused->window_class();
    EXPECT_EQ(now.instance, "xterm");
    EXPECT_EQ(now.name, "XTerm");
    // A window manager's _NET_ACTIVE_WINDOW wins.
    set_active(display, browser);
    now = focused->window_class();
    EXPECT_EQ(now.instance, "Navigator");
    EXPECT_EQ(now.name, "firefox");
    // The active window closes before the window manager says so: no class, and no end to the process.
    XDestroyWindow(display, browser);
    XSync(display, False);
    now = focused->window_class();
    EXPECT_EQ(now.name, "");
    EXPECT_EQ(now.instance, "");
    set_active(display, terminal);
    EXPECT_EQ(focused->window_class().name, "XTerm");
    XCloseDisplay(display);
}

}  // namespace
}  // namespace orv::host::test
