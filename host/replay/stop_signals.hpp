// SIGINT and SIGTERM (on Windows: Ctrl+C, Ctrl+Break, closing the console) as a request to stop that a
// frame loop polls, so that it can let every held key go and end in order. The handler only records the
// signal number; all other work happens in the loop.
#pragma once

#include <chrono>

namespace orv::host {

class StopSignals {
public:
    // Installs the handlers (without SA_RESTART, so a sleep ends when a signal arrives) and clears any
    // earlier request.
    StopSignals();
    // Restores the handlers that were there before.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked to stop, 0 while none has.
    int signal() const noexcept;
    bool requested() const noexcept { return signal() != 0; }
    // Sleeps until the deadline, returning early when a stop is requested.
    void sleep_until(std::chrono::steady_clock::time_point deadline) const noexcept;
};

}  // namespace orv::host
