// The focused window's class against a real X server: Xvfb and windows of the test's own, focused as a
// window manager would (the input focus and the root window's _NET_ACTIVE_WINDOW).
#include "host/profile/focused_window.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/xvfb.hpp"

#include "support/x11_windows.hpp"  // last: Xlib's macros

namespace orv::host::test {
namespace {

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
