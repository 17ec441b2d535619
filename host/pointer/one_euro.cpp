#include "host/pointer/one_euro.hpp"

#include <cmath>
#include <numbers>

namespace orv::host {
namespace {

// The smoothing factor of an exponential filter with this cutoff at this sampling interval.
double alpha(double cutoff_hz, double dt_s) noexcept {
    const double tau = 1.0 / (2.0 * std::numbers::pi * cutoff_hz);
    return 1.0 / (1.0 + tau / dt_s);
}

}  // namespace

double OneEuroFilter::filter(double x, double dt_s) noexcept {
    if (!primed_ || !(dt_s > 0.0)) {
        // A first sample, or one at the same instant as the last: nothing to measure a speed over.
        if (!primed_) dx_ = 0.0;
        primed_ = true;
        x_ = x;
        return x;
    }
    const double dx = (x - x_) / dt_s;
    dx_ += alpha(settings_.derivative_cutoff_hz, dt_s) * (dx - dx_);
    const double cutoff = settings_.min_cutoff_hz + settings_.beta * std::fabs(dx_);
    x_ += alpha(cutoff, dt_s) * (x - x_);
    return x_;
}

}  // namespace orv::host
