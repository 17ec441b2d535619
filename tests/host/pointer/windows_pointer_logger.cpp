// Test helper for Windows (run under Wine): a borderless window over the whole screen that takes the focus
// (wheel messages go to the focused window) and logs the mouse messages it receives into the file named by
// its first argument, one line each: "motion X Y", "press B X Y", "release B X Y" (B 1 left, 2 middle,
// 3 right; X Y in pixels of the screen) and "wheel DELTA" (WM_MOUSEWHEEL, positive away from the user).
// It writes "size W H" and then "ready" once it has the focus, and ends when a file named by its second
// argument appears, after taking in every message still queued for it.
#include <windows.h>
#include <windowsx.h>

#include <cstdio>

#include "support/windows_logger.hpp"

namespace {

orv::test::LoggerWindow logger;

void log_button(const char* kind, int button, LPARAM l) {
    std::fprintf(logger.out, "%s %d %d %d\n", kind, button, GET_X_LPARAM(l), GET_Y_LPARAM(l));
    std::fflush(logger.out);
}

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_MOUSEMOVE:
            std::fprintf(logger.out, "motion %d %d\n", GET_X_LPARAM(l), GET_Y_LPARAM(l));
            std::fflush(logger.out);
            return 0;
        case WM_LBUTTONDOWN: log_button("press", 1, l); return 0;
        case WM_MBUTTONDOWN: log_button("press", 2, l); return 0;
        case WM_RBUTTONDOWN: log_button("press", 3, l); return 0;
        case WM_LBUTTONUP: log_button("release", 1, l); return 0;
        case WM_MBUTTONUP: log_button("release", 2, l); return 0;
        case WM_RBUTTONUP: log_button("release", 3, l); return 0;
        case WM_MOUSEWHEEL:
            std::fprintf(logger.out, "wheel %d\n", GET_WHEEL_DELTA_WPARAM(w));
            std::fflush(logger.out);
            return 0;
        case WM_TIMER:
            logger.tick(window);
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, w, l);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
    if (const int status = logger.open(argc, argv, "usage: windows_pointer_logger LOG STOP\n"); status != 0) return status;
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    std::fprintf(logger.out, "size %d %d\n", width, height);
    std::fflush(logger.out);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW type{};
    type.lpfnWndProc = on_message;
    type.hInstance = instance;
    type.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW, whose macro is narrow here
    type.lpszClassName = L"orv_pointer_logger";
    ::RegisterClassW(&type);
    const HWND window = ::CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, L"orv pointer logger",
                                          WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, instance,
                                          nullptr);
    return logger.run(window);
}
