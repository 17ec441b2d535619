#include <windows.h>

#include <csignal>

#include "host/live/server_platform.hpp"

namespace orv::host {

std::optional<std::size_t> descriptor_limit() noexcept { return std::nullopt; }

int hang_up_signal() noexcept { return SIGBREAK; }

namespace {

HANDLE finished = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
    std::raise(SIGBREAK);
    ::WaitForSingleObject(finished, 4000);
    return TRUE;
}

}  // namespace

HangUpGuard::HangUpGuard() {
    if (finished == nullptr) finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::ResetEvent(finished);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

HangUpGuard::~HangUpGuard() {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    ::SetEvent(finished);
}

}  // namespace orv::host
