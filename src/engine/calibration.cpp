// Fitting the live grid to the shoulders, the one-time calibration and the loss of tracking.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/engine.hpp"

namespace orv {
namespace {

constexpr std::int64_t snap_gap_ms = 180;
constexpr float smoothing_time_ms = 35.0f;

}  // namespace

bool Engine::update_grid(const Frame& frame, std::int64_t previous_ms) {
    const ShoulderFit fit = fit_shoulders(frame);
    const float width = fit.width;
    shoulder_width = width;
    if (!fit.usable) {
        shoulders = !(width >= grid_minimum_shoulder_width) ? ShoulderState::too_close : ShoulderState::crossed;
        lose_tracking();
        return false;
    }
    shoulders = ShoulderState::fitted;
    const Vec2 centre = fit.centre;
    const Vec2 shoulder_axis = fit.axis;

    if (!grid.calibrated) {
        const auto start_run = [&] {
            calibration_start_ms = frame.timestamp_ms;
            samples[0] = width;
            sample_count = 1;
            sample_cursor = 1;
            first_width = width;
            anchor = centre;
            anchor_axis = shoulder_axis;
        };
        // Where the user stood the longest, for tools that tell what a calibration would have seen.
        const auto note_stand = [&] {
            if (sample_count < stood_samples) return;
            stood_samples = sample_count;
            stood_origin = anchor;
            stood_axis = anchor_axis;
        };
        if (calibration_start_ms < 0 || distance(centre, anchor) > 0.1f * width ||
            std::fabs(width - first_width) > 0.1f * first_width) {
            start_run();
            note_stand();
            return false;
        }
        samples[sample_cursor] = width;
        sample_cursor = (sample_cursor + 1) % calibration_sample_capacity;
        sample_count = std::min(sample_count + 1, calibration_sample_capacity);
        note_stand();
        if (frame.timestamp_ms - calibration_start_ms < calibration_run_ms) return false;
        if (sample_count < calibration_sample_capacity && sample_count < calibration_minimum_samples) return false;

        // Median by rank count/2 on a copy, so the ring itself keeps its order.
        std::array<float, calibration_sample_capacity> sorted = samples;
        const auto held = static_cast<std::ptrdiff_t>(sample_count);
        const auto middle = sorted.begin() + held / 2;
        std::nth_element(sorted.begin(), middle, sorted.begin() + held);

        grid.calibrated = true;
        grid.origin = centre;
        grid.axis = shoulder_axis;
        grid.reference_width = *middle;
        calibration_grid = grid;
    }

    float alpha = 1.0f;
    if (grid.valid && previous_ms >= 0 && frame.timestamp_ms - previous_ms <= snap_gap_ms) {
        const auto dt = static_cast<float>(frame.timestamp_ms - previous_ms);
        alpha = 1.0f - std::exp(-dt / smoothing_time_ms);
    }
    grid.origin.x += alpha * (centre.x - grid.origin.x);
    grid.origin.y += alpha * (centre.y - grid.origin.y);
    const Vec2 a{grid.axis.x + alpha * (shoulder_axis.x - grid.axis.x),
                 grid.axis.y + alpha * (shoulder_axis.y - grid.axis.y)};
    const float length = distance(a, Vec2{});
    const float inverse = length < 1e-6f ? 1000000.0f : 1.0f / length;
    grid.axis = {a.x * inverse, a.y * inverse};
    grid.scale += alpha * (0.2f * width - grid.scale);

    grid.valid = true;
    calibration_grid.valid = true;
    calibration_grid.scale = grid.scale;
    return true;
}

void Engine::lose_tracking() {
    for (CandidatePair& pair : candidates) {
        for (GenericCandidate& candidate : pair) {
            candidate.active = false;
            std::fill(candidate.since.begin(), candidate.since.end(), std::int64_t{-1});
        }
    }
    grid.valid = false;
    calibration_grid.valid = false;
    calibration_start_ms = -1;
    sample_count = 0;
    sample_cursor = 0;
}

}  // namespace orv
