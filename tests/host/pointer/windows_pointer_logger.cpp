// Test helper for Windows (run under Wine): a borderless window over the whole screen that takes the focus
// (wheel messages go to the focused window) and logs the mouse messages it receives into the file named by
// its first argument, one line each: "motion X Y", "press B X Y", "release B X Y" (B 1 left, 2 middle,
// 3 right; X Y in pixels of the screen) and "wheel DELTA" (WM_MOUSEWHEEL, positive away from the user).
// It writes "size W H" and then "ready" once it has the focus, and ends when a file named by its second
// argument appears, after taking in every message still queued for it.
#include <windows.h>
#include <windowsx.h>

#include <cstdio>
#include <string>

namespace {

std::FILE* out = nullptr;
std::wstring stop_path;
bool reported_ready = false;

void log_button(const char* kind, int button, LPARAM l) {
    std::fprintf(out, "%s %d %d %d\n", kind, button, GET_X_LPARAM(l), GET_Y_LPARAM(l));
    std::fflush(out);
}

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_MOUSEMOVE:
            std::fprintf(out, "motion %d %d\n", GET_X_LPARAM(l), GET_Y_LPARAM(l));
            std::fflush(out);
            return 0;
        case WM_LBUTTONDOWN: log_button("press", 1, l); return 0;
        case WM_MBUTTONDOWN: log_button("press", 2, l); return 0;
        case WM_RBUTTONDOWN: log_button("press", 3, l); return 0;
        case WM_LBUTTONUP: log_button("release", 1, l); return 0;
        case WM_MBUTTONUP: log_button("release", 2, l); return 0;
        case WM_RBUTTONUP: log_button("release", 3, l); return 0;
        case WM_MOUSEWHEEL:
            std::fprintf(out, "wheel %d\n", GET_WHEEL_DELTA_WPARAM(w));
            std::fflush(out);
            return 0;
        case WM_TIMER:
            if (!reported_ready && ::GetForegroundWindow() == window && ::GetFocus() == window) {
                std::fputs("ready\n", out);
                std::fflush(out);
                reported_ready = true;
            } else if (!reported_ready) {
                ::SetForegroundWindow(window);
                ::SetFocus(window);
            }
            if (::GetFileAttributesW(stop_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
                // Everything SendInput queued before the stop file was made is in the queue by now.
                MSG pending;
                while (::PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) {
                    ::TranslateMessage(&pending);
                    ::DispatchMessageW(&pending);
                }
                ::PostQuitMessage(0);
            }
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
    if (argc != 3) {
        std::fputs("usage: windows_pointer_logger LOG STOP\n", stderr);
        return 2;
    }
    out = ::_wfopen(argv[1], L"w");
    if (out == nullptr) return 1;
    stop_path = argv[2];
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    std::fprintf(out, "size %d %d\n", width, height);
    std::fflush(out);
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
    if (window == nullptr) return 1;
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::SetForegroundWindow(window);
    ::SetFocus(window);
    ::SetTimer(window, 1, 50, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    std::fclose(out);
    return 0;
}
