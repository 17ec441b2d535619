// Test helper for Windows (run under Wine): a window that takes the focus and logs the keyboard messages
// it receives into the file named by its first argument, one line each: "down VK", "up VK" (WM_KEYDOWN,
// WM_KEYUP and their WM_SYS twins, the virtual-key code in decimal) and "char CODE" (WM_CHAR, one UTF-16
// code unit in decimal). It writes "ready" once it has the focus, and ends when a file named by its
// second argument appears, after taking in every message still queued for it.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::FILE* out = nullptr;
std::wstring stop_path;
bool reported_ready = false;

void log_line(const char* kind, unsigned long value) {
    std::fprintf(out, "%s %lu\n", kind, value);
    std::fflush(out);
}

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            log_line("down", static_cast<unsigned long>(w));
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            log_line("up", static_cast<unsigned long>(w));
            return 0;
        case WM_CHAR:
        case WM_SYSCHAR:
            log_line("char", static_cast<unsigned long>(w));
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
        std::fputs("usage: windows_key_logger LOG STOP\n", stderr);
        return 2;
    }
    out = ::_wfopen(argv[1], L"w");
    if (out == nullptr) return 1;
    stop_path = argv[2];
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW type{};
    type.lpfnWndProc = on_message;
    type.hInstance = instance;
    type.lpszClassName = L"orv_key_logger";
    ::RegisterClassW(&type);
    const HWND window = ::CreateWindowExW(0, type.lpszClassName, L"orv key logger", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                          0, 0, 320, 200, nullptr, nullptr, instance, nullptr);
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
