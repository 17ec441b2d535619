#include <windows.h>

#include <filesystem>
#include <string>

#include "config/native_path.hpp"
#include "host/profile/focused_window.hpp"

namespace orv::host {
namespace {

// The foreground window's program: its process's image file name ("notepad.exe") and that name without
// its extension ("notepad"), so a profile may list either.
class WindowsFocusedWindow final : public FocusedWindow {
public:
    WindowClass window_class() noexcept override {
        WindowClass out;
        const HWND window = ::GetForegroundWindow();
        if (window == nullptr) return out;
        DWORD process_id = 0;
        ::GetWindowThreadProcessId(window, &process_id);
        if (process_id == 0) return out;
        // The limited right is granted for the processes of other users and of higher integrity too (not
        // for protected ones, whose program then stays unnamed).
        const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
        if (process == nullptr) return out;
        wchar_t image[MAX_PATH * 4];
        DWORD length = static_cast<DWORD>(sizeof image / sizeof image[0]);
        const bool named = ::QueryFullProcessImageNameW(process, 0, image, &length) != 0;
        ::CloseHandle(process);
        if (!named) return out;
        try {
            const std::filesystem::path file = std::filesystem::path(std::wstring(image, length)).filename();
            out.name = format::utf8_from_path(file);
            out.instance = format::utf8_from_path(file.stem());
        } catch (...) {
            out = {};
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<FocusedWindow> open_focused_window() { return std::make_unique<WindowsFocusedWindow>(); }

}  // namespace orv::host
