/*
 * Records the grid positions of chosen landmarks over time and converts them into a motion made of
 * steps. begin creates one trace per landmark, sample appends one point to every trace or to none,
 * and the editing methods stop the recording before they change anything. Index s therefore means
 * the same moment in all traces, which convert relies on when it compares the cells of one sample
 * with those of the step before.
 */
#include "session/recorder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/constraints.hpp"
#include "input/landmark.hpp"

namespace orv {
namespace {

constexpr float minimum_visibility = 0.6f;
constexpr float lowest_coordinate = -9.0f;
constexpr float highest_coordinate = 18.0f;  // excluded

// The range is half open, so flooring an accepted coordinate gives a cell from -9 to 17.
bool in_bounds(float c) { return std::isfinite(c) && c >= lowest_coordinate && c < highest_coordinate; }

// The traces always agree on their length; taking the shortest keeps every access in range anyway.
std::size_t sample_count(const std::vector<RecordedTrace>& traces) {
    if (traces.empty()) return 0;
    std::size_t count = traces.front().points.size();
    for (const RecordedTrace& trace : traces) count = std::min(count, trace.points.size());
    return count;
}

// Flooring, unlike a plain cast, keeps negative positions apart from positive ones: -0.5 falls in
// cell -1, not 0.
Cell cell_of(const std::pair<float, float>& point) {
    return {static_cast<std::int32_t>(std::floor(point.first)), static_cast<std::int32_t>(std::floor(point.second)),
            1, 1};
}

Step recorded_step(std::size_t number, const std::vector<RecordedTrace>& traces, const std::vector<Cell>& cells) {
    Step step;
    step.id = "recorded_step_" + std::to_string(number);
    step.mode = StepMode::simultaneous;
    step.hold_ms = 0;
    step.constraints.reserve(traces.size());
    for (std::size_t i = 0; i < traces.size(); ++i) {
        SpatialConstraint constraint;
        // The id joins step and trace number, so the second landmark of step 3 becomes
        // recorded_step_3_1.
        constraint.id = step.id + "_" + std::to_string(i);
        constraint.landmark = traces[i].landmark;
        constraint.cell = cells[i];
        constraint.type = ConstraintType::required;
        constraint.priority = Priority::high;
        constraint.order = 0;
        step.constraints.push_back(std::move(constraint));
    }
    return step;
}

}  // namespace

void Recorder::begin(std::vector<std::int32_t> landmarks) {
    // Sorting is needed for unique to find all duplicates, and it fixes the trace order to
    // ascending landmark index. The size limit is tested on what remains.
    std::sort(landmarks.begin(), landmarks.end());
    landmarks.erase(std::unique(landmarks.begin(), landmarks.end()), landmarks.end());
    if (landmarks.empty() || landmarks.size() > recorder_max_landmarks) {
        throw std::runtime_error("Select recording landmarks");
    }
    // Every id is checked and the new traces are built before the old recording goes.
    std::vector<RecordedTrace> fresh;
    fresh.reserve(landmarks.size());
    for (const std::int32_t landmark : landmarks) {
        // Called only because it throws for an unknown index.
        landmark_name(landmark);
        RecordedTrace trace;
        trace.landmark = landmark;
        trace.points.reserve(recorder_max_samples);
        fresh.push_back(std::move(trace));
    }
    traces = std::move(fresh);
    recording = true;
    last_sample_ms = -1;
    started_ms = -1;
}

void Recorder::sample(const Frame& frame, const Grid& grid) {
    if (!recording || !grid.valid) return;
    const std::int64_t t = frame.timestamp_ms;
    // The first part also refuses negative time stamps, since last_sample_ms starts at -1.
    if (t <= last_sample_ms || (last_sample_ms >= 0 && t - last_sample_ms < recorder_sample_interval_ms)) return;
    if (started_ms < 0) {
        // The length limit counts from the first frame that gets this far, even if its points are
        // then refused.
        started_ms = t;
    } else if (t - started_ms > recorder_max_length_ms) {
        recording = false;
        return;
    }
    if (sample_count(traces) >= recorder_max_samples) {
        // Reaching a limit only ends the recording; the samples taken so far stay available.
        recording = false;
        return;
    }
    if (traces.size() > recorder_max_landmarks) return;

    // Positions are gathered here first, so one hidden or out-of-range landmark drops the whole
    // sample and the traces stay equally long.
    std::array<Vec2, recorder_max_landmarks> points{};
    for (std::size_t i = 0; i < traces.size(); ++i) {
        const FramePoint p = body_point(frame, traces[i].landmark);
        if (!(p.visibility >= minimum_visibility)) return;
        const Vec2 q = grid.local({p.x * frame.aspect, p.y});
        if (!in_bounds(q.x) || !in_bounds(q.y)) return;
        points[i] = q;
    }
    for (std::size_t i = 0; i < traces.size(); ++i) traces[i].points.emplace_back(points[i].x, points[i].y);
    // Set only for a stored sample, so after a refused frame the next one is tried without waiting
    // for the interval.
    last_sample_ms = t;
}

// Keeps samples from first up to but not including last: trim(2, 5) on eight samples keeps 2, 3
// and 4. Equal bounds empty every trace. The tail goes first, because removing the front would
// shift the position that last refers to.
void Recorder::trim(std::size_t first, std::size_t last) {
    recording = false;
    if (traces.empty()) return;
    if (first > last || last > sample_count(traces)) throw std::runtime_error("Invalid trace range");
    for (RecordedTrace& trace : traces) {
        // Each erase invalidates what follows its start, so every iterator is taken after the erase before.
        trace.points.erase(trace.points.begin() + static_cast<std::ptrdiff_t>(last), trace.points.end());
        trace.points.erase(trace.points.begin(), trace.points.begin() + static_cast<std::ptrdiff_t>(first));
    }
}

// Applies the same bounds as sample, so convert never meets a position outside the grid range. The
// recording stops even if the edit is refused.
void Recorder::edit_point(std::size_t trace, std::size_t index, Vec2 point) {
    recording = false;
    if (trace >= traces.size() || index >= traces[trace].points.size() || !in_bounds(point.x) ||
        !in_bounds(point.y)) {
        throw std::runtime_error("Invalid recorded point edit");
    }
    traces[trace].points[index] = {point.x, point.y};
}

void Recorder::remove_sample(std::size_t index) {
    recording = false;
    // Check every trace first so a failure removes nothing.
    for (const RecordedTrace& trace : traces) {
        if (index >= trace.points.size()) throw std::runtime_error("Invalid recorded sample");
    }
    for (RecordedTrace& trace : traces) trace.points.erase(trace.points.begin() + static_cast<std::ptrdiff_t>(index));
}

// Replaces the constraints, steps and recordings of the motion passed in and keeps its other
// fields. The recorder itself is unchanged, also when this throws.
Motion Recorder::convert(Motion motion) const {
    const std::size_t samples = sample_count(traces);
    if (samples == 0) throw std::runtime_error("No recorded samples");
    motion.constraints.clear();
    motion.steps.clear();
    motion.recordings = traces;

    // The sentinel is never a real cell, so the first sample always starts a step.
    std::vector<Cell> previous(traces.size(), Cell{-100, -100, 1, 1});
    std::vector<Cell> current(traces.size());
    for (std::size_t s = 0; s < samples; ++s) {
        for (std::size_t i = 0; i < traces.size(); ++i) current[i] = cell_of(traces[i].points[s]);
        // A new step starts when at least one landmark changes cell. A single trace at x 0.2, 0.8,
        // 1.1 and 0.9 with constant y gives cells 0, 0, 1, 0 and so three steps; returning to an
        // earlier cell counts again.
        if (current == previous) continue;
        if (motion.steps.size() >= recorder_max_steps) {
            throw std::runtime_error("More than 64 transitions; trim recording");
        }
        motion.steps.push_back(recorded_step(motion.steps.size(), traces, current));
        // Swapping avoids a copy; the old cells now in current are all overwritten for the next
        // sample.
        previous.swap(current);
    }
    return motion;
}

}  // namespace orv
