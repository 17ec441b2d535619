// The One Euro filter (Casiez, Roussel and Vogel, CHI 2012): a low-pass filter whose cutoff frequency
// rises with the signal's speed, so jitter at rest is smoothed away while a fast movement lags little.
#pragma once

#include "host/profile/profile.hpp"

namespace orv::host {

class OneEuroFilter {
public:
    explicit OneEuroFilter(const OneEuroSettings& settings = {}) noexcept : settings_(settings) {}
    // The filtered value of sample `x`, `dt_s` seconds after the last one (the first sample passes as is).
    double filter(double x, double dt_s) noexcept;
    // Forgets the past: the next sample passes as is.
    void reset() noexcept { primed_ = false; }

private:
    OneEuroSettings settings_;
    bool primed_ = false;
    double x_ = 0.0;
    double dx_ = 0.0;
};

}  // namespace orv::host
