// At most a number of things per interval (log lines, error replies); the rest are counted so that one
// line can say how many were left out.
#pragma once

#include <chrono>
#include <cstddef>

namespace orv::host {

class RateLimit {
public:
    using Clock = std::chrono::steady_clock;

    RateLimit(std::size_t per_interval, Clock::duration interval) : per_interval_(per_interval), interval_(interval) {}

    // Whether one more may go out now; when not, it is counted as left out.
    bool allow(Clock::time_point now) {
        if (now - window_start_ >= interval_) {
            window_start_ = now;
            used_ = 0;
        }
        if (used_ < per_interval_) {
            ++used_;
            return true;
        }
        ++left_out_;
        return false;
    }
    // How many were left out since the last call; resets the count.
    std::size_t take_left_out() {
        const std::size_t n = left_out_;
        left_out_ = 0;
        return n;
    }

private:
    std::size_t per_interval_;
    Clock::duration interval_;
    Clock::time_point window_start_{};
    std::size_t used_ = 0;
    std::size_t left_out_ = 0;
};

}  // namespace orv::host
