// Ctrl+C, Ctrl+Break and closing the console window as a request to stop. Windows calls the console
// handler on a thread of its own; closing the console (and logging off, shutting down) ends the process
// as soon as the handler returns, so for those the handler waits until the frame loop has ended in
// order (the StopSignals object is gone), within the few seconds Windows allows.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>

#include "host/replay/stop_signals.hpp"

namespace orv::host {
namespace {

std::atomic<int> stop_signal{0};
HANDLE wake = nullptr;      // set on a request, so that a sleep ends at once
HANDLE finished = nullptr;  // set when the StopSignals object goes

BOOL WINAPI record_stop(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            stop_signal = SIGINT;
            ::SetEvent(wake);
            return TRUE;
        case CTRL_BREAK_EVENT:
            stop_signal = SIGTERM;
            ::SetEvent(wake);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            stop_signal = SIGTERM;
            ::SetEvent(wake);
            ::WaitForSingleObject(finished, 4000);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

StopSignals::StopSignals() {
    stop_signal = 0;
    if (wake == nullptr) wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (finished == nullptr) finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::ResetEvent(wake);
    ::ResetEvent(finished);
    ::SetConsoleCtrlHandler(record_stop, TRUE);
}

StopSignals::~StopSignals() {
    ::SetConsoleCtrlHandler(record_stop, FALSE);
    ::SetEvent(finished);
}

int StopSignals::signal() const noexcept { return stop_signal; }

void StopSignals::sleep_until(std::chrono::steady_clock::time_point deadline) const noexcept {
    while (!requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        ::WaitForSingleObject(wake, static_cast<DWORD>(std::min<long long>(wait, 50)));
    }
}

}  // namespace orv::host
