#include "host/pointer/pointer.hpp"

#include <algorithm>
#include <cmath>

#include "engine/constraints.hpp"
#include "engine/engine_view.hpp"

namespace orv::host {
namespace {

double clamp01(double v) noexcept { return std::clamp(v, 0.0, 1.0); }

// Every output gets the position to a ten-thousandth of the screen (finer than any screen's pixels), so
// that the printed moves are exactly the ones a desktop receives.
double quantised(double v) noexcept { return std::round(v * 10000.0) / 10000.0; }

}  // namespace

Pointer::Pointer(const PointerSettings& settings, PointerOutput& output)
    : settings_(settings), output_(output), filter_x_(settings.filter), filter_y_(settings.filter),
      holding_(settings.clicks.size(), false) {}

Pointer::~Pointer() { release(last_ms_ < 0 ? 0 : last_ms_); }

bool Pointer::source_point(const Driver& driver, double& gx, double& gy) const noexcept {
    const Frame& frame = driver.tracker().frame();
    const Engine& engine = driver.engine();
    const GridView view = engine.grid_view();
    const Grid& grid = settings_.calibrated_grid ? view.calibrated : view.live;
    if (!grid.valid || !(grid.scale > 0.0f)) return false;
    const float aspect = frame.aspect;
    Vec2 image{};
    if (settings_.source.hand) {
        float out[4];
        if (!driver.tracker().hand_coordinate(settings_.source.side, static_cast<unsigned>(settings_.source.landmark), 0,
                                              out)) {
            return false;
        }
        if (!std::isfinite(out[0]) || !std::isfinite(out[1])) return false;
        image = {out[0] * aspect, out[1]};
    } else {
        const FramePoint p = body_point(frame, settings_.source.landmark);
        if (!point_usable(p)) return false;
        image = {p.x * aspect, p.y};
    }
    const Vec2 local = grid.local(image);
    if (!std::isfinite(local.x) || !std::isfinite(local.y)) return false;
    gx = local.x;
    gy = local.y;
    return true;
}

void Pointer::freeze() noexcept {
    following_ = false;
    filter_x_.reset();
    filter_y_.reset();
    dwell_armed_ = false;
    dwell_anchored_ = false;
    state_.frozen = true;
    state_.dwell_progress = 0.0;
}

void Pointer::update(const Driver& driver, std::int64_t t_ms) noexcept {
    state_.dwell_clicked = false;
    const FrameReport& report = driver.last();
    if (!report.accepted) return;
    if (settings_.pause) {
        for (const DriverEvent& event : report.events) {
            if (event.input == *settings_.pause) paused_ = !paused_;
        }
    }
    const double dt = last_ms_ < 0 ? 0.0 : static_cast<double>(t_ms - last_ms_) / 1000.0;
    last_ms_ = t_ms;
    double gx = 0.0;
    double gy = 0.0;
    const char* why = !report.tracked                                  ? "tracking lost"
                      : settings_.calibrated_grid && !report.calibrated ? "not calibrated"
                      : paused_                                         ? "paused"
                      : !source_point(driver, gx, gy)                   ? "not seen"
                                                                        : "";
    if (*why != '\0') {
        freeze();
        state_.why = why;
        // As keys do, a drag does not outlive tracking: nobody may be in front of the camera to end it.
        if (!report.tracked) release(t_ms);
    } else {
        const double fx = filter_x_.filter(gx, dt);
        const double fy = filter_y_.filter(gy, dt);
        if (settings_.mapping == PointerMapping::absolute) {
            const double* a = settings_.area;
            state_.x = clamp01((fx - a[0]) / (a[2] - a[0]));
            state_.y = clamp01((fy - a[1]) / (a[3] - a[1]));
        } else {
            if (!following_) {
                // Without a set rest point the body's place when tracking starts is the rest.
                rest_x_ = settings_.rest[0].value_or(fx);
                rest_y_ = settings_.rest[1].value_or(fy);
            }
            const double dx = fx - rest_x_;
            const double dy = fy - rest_y_;
            const double distance = std::hypot(dx, dy);
            if (distance > settings_.dead_zone && following_) {
                const double speed = settings_.speed * std::pow(distance - settings_.dead_zone, settings_.curve);
                state_.x = clamp01(state_.x + dx / distance * speed * dt);
                state_.y = clamp01(state_.y + dy / distance * speed * dt);
            }
        }
        following_ = true;
        state_.frozen = false;
        state_.why = "";
        state_.placed = true;
        output_.move(t_ms, quantised(state_.x), quantised(state_.y));
        dwell(t_ms);
    }
    buttons(report, t_ms);
}

void Pointer::dwell(std::int64_t t_ms) noexcept {
    if (!settings_.dwell) return;
    const DwellSettings& d = *settings_.dwell;
    if (!dwell_anchored_) {
        // Where the pointer appears is no choice of the user's: a dwell starts with a move.
        dwell_anchored_ = true;
        dwell_x_ = state_.x;
        dwell_y_ = state_.y;
    }
    if (std::hypot(state_.x - dwell_x_, state_.y - dwell_y_) > d.radius) {
        // Moved away: a new stay starts here, and may click once when it lasts.
        dwell_x_ = state_.x;
        dwell_y_ = state_.y;
        dwell_since_ms_ = t_ms;
        dwell_armed_ = true;
    }
    if (!dwell_armed_) {
        state_.dwell_progress = 0.0;
        return;
    }
    const double progress = static_cast<double>(t_ms - dwell_since_ms_) / static_cast<double>(d.time_ms);
    state_.dwell_progress = std::min(progress, 1.0);
    if (progress >= 1.0) {
        dwell_armed_ = false;
        if (!down_[static_cast<std::size_t>(d.button)]) {
            press(t_ms, d.button, true);
            press(t_ms, d.button, false);
            state_.dwell_clicked = true;
        }
    }
}

void Pointer::buttons(const FrameReport& report, std::int64_t t_ms) noexcept {
    for (std::size_t k = 0; k < settings_.clicks.size(); ++k) {
        const ClickBinding& click = settings_.clicks[k];
        if (click.hold) {
            const bool active = click.input < report.inputs.size() && report.inputs[click.input].active;
            if (active != holding_[k]) {
                holding_[k] = active;
                press(t_ms, click.button, active);
            }
            continue;
        }
        for (const DriverEvent& event : report.events) {
            if (event.input != click.input || down_[static_cast<std::size_t>(click.button)]) continue;
            for (int n = click.twice ? 2 : 1; n > 0; --n) {
                press(t_ms, click.button, true);
                press(t_ms, click.button, false);
            }
        }
    }
    for (const ScrollBinding& scroll : settings_.scrolls) {
        for (const DriverEvent& event : report.events) {
            if (event.input == scroll.input) output_.scroll(t_ms, scroll.lines);
        }
    }
}

void Pointer::press(std::int64_t t_ms, PointerButton button, bool down) noexcept {
    bool& held = down_[static_cast<std::size_t>(button)];
    if (held == down) return;
    held = down;
    output_.button(t_ms, button, down);
}

void Pointer::release(std::int64_t t_ms) noexcept {
    std::fill(holding_.begin(), holding_.end(), false);
    for (std::size_t b = 0; b < down_.size(); ++b) press(t_ms, static_cast<PointerButton>(b), false);
    dwell_armed_ = false;
    state_.dwell_progress = 0.0;
}

}  // namespace orv::host
