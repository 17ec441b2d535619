// Test helper for Windows (run under Wine): a window that takes the focus and logs the keyboard messages
// it receives into the file named by its first argument, one line each: "down VK", "up VK" (WM_KEYDOWN,
// WM_KEYUP and their WM_SYS twins, the virtual-key code in decimal) and "char CODE" (WM_CHAR, one UTF-16
// code unit in decimal). It writes "ready" once it has the focus, and ends when a file named by its
// second argument appears, after taking in every message still queued for it.
#include <windows.h>

#include <cstdio>

#include "support/windows_logger.hpp"

namespace {

orv::test::LoggerWindow logger;

void log_line(const char* kind, unsigned long value) {
    std::fprintf(logger.out, "%s %lu\n", kind, value);
    std::fflush(logger.out);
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
    if (const int status = logger.open(argc, argv, "usage: windows_key_logger LOG STOP\n"); status != 0) return status;
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW type{};
    type.lpfnWndProc = on_message;
    type.hInstance = instance;
    type.lpszClassName = L"orv_key_logger";
    ::RegisterClassW(&type);
    const HWND window = ::CreateWindowExW(0, type.lpszClassName, L"orv key logger", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                          0, 0, 320, 200, nullptr, nullptr, instance, nullptr);
    return logger.run(window);
}
