// Test helper: an X client that opens a window, takes the keyboard focus and logs every key event it
// receives on standard output, one line each: "press KEYSYM" or "release KEYSYM", the keysym as the
// pressed modifiers make it (XLookupString). It prints "ready" once it has the focus; on SIGTERM it
// collects what the server still holds for it, logs that too and exits.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

int stop_pipe[2] = {-1, -1};

void on_term(int) {
    const int saved = errno;
    const char byte = 1;
    (void)!::write(stop_pipe[1], &byte, 1);
    errno = saved;
}

void log_event(XEvent& event) {
    if (event.type == MappingNotify) {
        // Read the new mapping now, not at the next key event: by then it may have changed again.
        XRefreshKeyboardMapping(&event.xmapping);
        XKeyEvent probe = {};
        probe.display = event.xmapping.display;
        probe.keycode = static_cast<unsigned>(event.xmapping.first_keycode);
        (void)XLookupKeysym(&probe, 0);
        return;
    }
    if (event.type != KeyPress && event.type != KeyRelease) return;
    char text[32];
    KeySym keysym = NoSymbol;
    XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
    const char* name = XKeysymToString(keysym);
    if (name != nullptr) {
        std::printf("%s %s\n", event.type == KeyPress ? "press" : "release", name);
    } else {
        std::printf("%s 0x%lx (keycode %u)\n", event.type == KeyPress ? "press" : "release", keysym,
                    event.xkey.keycode);
    }
}

}  // namespace

int main() {
    if (::pipe(stop_pipe) != 0) return 2;
    struct sigaction action = {};
    action.sa_handler = on_term;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);

    // The core keyboard mapping, read when it changes (Xlib's XKB view would be read lazily).
    XkbIgnoreExtension(True);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "key_logger: cannot open the display\n");
        return 2;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 200, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) break;
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != window) {
        std::fprintf(stderr, "key_logger: could not take the focus\n");
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            log_event(event);
        }
        std::fflush(stdout);
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return 2;
        if ((fds[1].revents & POLLIN) != 0) break;
    }
    // Everything the server sent before this round trip is queued now.
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        log_event(event);
    }
    std::fflush(stdout);
    XCloseDisplay(display);
    return 0;
}
