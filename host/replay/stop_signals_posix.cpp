#include "host/replay/stop_signals.hpp"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <csignal>

namespace orv::host {
namespace {

volatile std::sig_atomic_t stop_signal = 0;
struct sigaction previous_int {};
struct sigaction previous_term {};

extern "C" void record_stop(int signal_number) { stop_signal = signal_number; }

// Sleeps are cut into slices so that a signal landing just before one is seen within a slice.
constexpr auto sleep_slice = std::chrono::milliseconds(50);

}  // namespace

StopSignals::StopSignals() {
    stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = record_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &previous_int);
    sigaction(SIGTERM, &action, &previous_term);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
}

int StopSignals::signal() const noexcept { return stop_signal; }

void StopSignals::sleep_until(std::chrono::steady_clock::time_point deadline) const noexcept {
    while (!requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        const auto wait = std::min<std::chrono::steady_clock::duration>(deadline - now, sleep_slice);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        timespec span{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        nanosleep(&span, nullptr);  // EINTR: a signal arrived; the loop condition looks at it
    }
}

}  // namespace orv::host
