// Test helper: an X client whose window covers the whole screen and logs every pointer event it receives
// on standard output, one line each: "motion X Y", "press BUTTON X Y" or "release BUTTON X Y". It prints
// "ready" once its window is mapped; on SIGTERM it collects what the server still holds for it, logs
// that too and exits.
#include <X11/Xlib.h>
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

void log_event(const XEvent& event) {
    if (event.type == MotionNotify) {
        std::printf("motion %d %d\n", event.xmotion.x_root, event.xmotion.y_root);
    } else if (event.type == ButtonPress || event.type == ButtonRelease) {
        std::printf("%s %u %d %d\n", event.type == ButtonPress ? "press" : "release", event.xbutton.button,
                    event.xbutton.x_root, event.xbutton.y_root);
    }
}

}  // namespace

int main() {
    if (::pipe(stop_pipe) != 0) return 2;
    struct sigaction action = {};
    action.sa_handler = on_term;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "pointer_logger: cannot open the display\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;  // no window manager moves it: it covers every pixel
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0,
                                        static_cast<unsigned>(DisplayWidth(display, screen)),
                                        static_cast<unsigned>(DisplayHeight(display, screen)), 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XSelectInput(display, window, PointerMotionMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) break;
    }
    XSync(display, False);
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
