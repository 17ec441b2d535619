// What the Windows logger windows of the output tests share (run under Wine): the log file and the stop
// file named by their two arguments, taking the focus and writing "ready" once they have it, and ending
// once the stop file appears, after taking in every message still queued for them.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace orv::test {

struct LoggerWindow {
    std::FILE* out = nullptr;
    std::wstring stop_path;
    bool reported_ready = false;

    // Opens the log and notes the stop file from wmain's arguments: 0, or wmain's status for failing (2
    // with `usage` printed for other arguments, 1 for a log that cannot be opened).
    int open(int argc, wchar_t** argv, const char* usage) {
        if (argc != 3) {
            std::fputs(usage, stderr);
            return 2;
        }
        out = ::_wfopen(argv[1], L"w");
        stop_path = argv[2];
        return out != nullptr ? 0 : 1;
    }

    // On each WM_TIMER: the focus taken until the window has it, and the end once the stop file is there.
    void tick(HWND window) {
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
    }

    // Shows the window with the focus and runs it until it ends; the log is closed then. wmain's status.
    int run(HWND window) {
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
};

}  // namespace orv::test
