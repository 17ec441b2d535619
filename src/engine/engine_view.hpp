// The engine described to tools: after a frame, where the grid and the calibration stand and, per input and
// side, where its attempt stands, what it waits on, how the last one ended and the hold and finger timers.
// The engine computes it with the same functions recognition uses, so a tool never repeats one of its
// rules; its state itself stays private. Nothing here allocates, but for the caller's list of constraints
// growing to its size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/model.hpp"
#include "engine/engine.hpp"
#include "engine/geometry.hpp"

namespace orv {

// The grid after the last accepted frame, and the calibration's progress.
struct GridView {
    const Grid& live;        // follows the shoulders
    const Grid& calibrated;  // the user's size as measured, moved and scaled with the live grid
    ShoulderState shoulders = ShoulderState::none;
    float shoulder_width = 0.0f;  // image heights, when both shoulders were usable
    float calibration_progress = 0.0f;  // 0 to 1
    // A calibration run started with this frame (the first, or the shoulders moved or changed width).
    bool calibration_started_now = false;
    std::int64_t timestamp_ms = -1;  // the last accepted frame's time; -1 before any
};

// Where one side of an input stands, as the per-frame pass left it.
struct CandidateState {
    bool mirrored = false;
    bool active = false;            // completed, its end pose held
    bool engaged = false;           // an attempt is running
    bool awaiting_release = false;  // the first step's regions must be left before a new attempt
    bool cooling_down = false;      // not evaluated before cooldown_until_ms
    bool started_now = false;       // the running attempt started with the last frame
    bool aborted = false;           // the last attempt failed; `ended` tells why
    std::size_t step = 0;           // the step it is on or waits on, 0-based
    std::size_t step_count = 0;
    std::int64_t cooldown_until_ms = 0;
    AttemptEnd ended = AttemptEnd::none;
    std::uint32_t ended_at = 0;  // the compiled constraint that ended it, where one did
};

// The phases of a side in the order the engine decides them.
enum class CandidatePhase : std::uint8_t {
    idle,              // waiting for a first-step region
    step,              // an attempt is running
    active,            // completed, its end pose held
    cooldown,          // completed, not evaluated until the cooldown ends
    awaiting_release,  // completed or failed: the first step's regions must be left first
};

// A finger condition that keeps a step or an attempt from going on.
struct FingerWait {
    bool waiting = false;
    FingerConstraint finger;
    std::int64_t left_ms = -1;  // until the pose has been held long enough; -1 while the pose is not shown
};

// What a side waits on in its phase; the compiled constraints go to the caller's list.
struct CandidateDetail {
    CandidatePhase phase = CandidatePhase::idle;
    std::int64_t hold_left_ms = -1;  // step: the step's or an interaction's hold time left; -1 when not held
    // Ordered step: a region reached before its turn, while an earlier one of its lane is still awaited.
    std::int64_t out_of_order = -1;
    FingerWait fingers;
};

// One compiled constraint of a side, as that side sees it.
struct ConstraintView {
    std::string_view id;
    std::int32_t landmark = 0;  // the side's own: a mirrored side's left wrist is the body's right one
    Cell cell;
    ConstraintStatus status = ConstraintStatus::none;
    bool mirrored = false;
};

// Read every frame by the tools for every input: inline, so that a caller computes only what it reads.
inline GridView Engine::grid_view() const noexcept {
    GridView view{grid, calibration_grid};
    view.shoulders = shoulders;
    view.shoulder_width = shoulder_width;
    view.timestamp_ms = last_timestamp_ms;
    view.calibration_started_now = sample_count == 1 && calibration_start_ms == last_timestamp_ms;
    if (grid.calibrated) {
        view.calibration_progress = 1.0f;
    } else if (calibration_start_ms >= 0 && last_timestamp_ms >= calibration_start_ms) {
        // Calibration needs both the time and the frames; it is not done before it completes.
        const auto held = static_cast<float>(last_timestamp_ms - calibration_start_ms);
        const float by_time = held / static_cast<float>(calibration_run_ms);
        const float by_frames = static_cast<float>(sample_count) / static_cast<float>(calibration_minimum_samples);
        view.calibration_progress = std::clamp(std::min(by_time, by_frames), 0.0f, 0.99f);
    }
    return view;
}

inline CandidateState Engine::candidate_state(std::size_t input, std::size_t side) const noexcept {
    const GenericCandidate& c = candidates[input][side];
    CandidateState s;
    s.mirrored = c.mirrored;
    s.active = c.active;
    s.engaged = c.engaged;
    s.awaiting_release = c.awaiting_release;
    s.cooling_down = last_timestamp_ms < c.cooldown_until_ms;
    s.started_now = c.engaged && c.engaged_at_ms == last_timestamp_ms;
    s.aborted = c.aborted;
    s.step_count = configuration().inputs[input].steps.size();
    s.step = std::min(c.step, s.step_count == 0 ? std::size_t{0} : s.step_count - 1);
    s.cooldown_until_ms = c.cooldown_until_ms;
    s.ended = c.ended;
    s.ended_at = c.ended_at;
    return s;
}

}  // namespace orv
