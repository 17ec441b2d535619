// Turns the exact steps of a recording (one per change of cells) into a motion that also fires on
// similar movements: wider cells, the recording reduced to its key poses, a time limit from the recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/model.hpp"

namespace orv::host {

struct Generalisation {
    int tolerance = 0;      // cells added on every side of each recorded cell (clamped to the grid)
    bool merge = false;     // each run of consecutive steps whose cells overlap becomes its key pose
    std::size_t keep = 0;   // keep only this many key poses; 0 keeps every step
    bool timing = false;    // max_duration_ms from the recorded time from the first to the last step
    // The recording reduced to the poses where it turned or ended, each the region of cells within one cell
    // of where it was (plus `tolerance`), without a final return to where it started, and after the pose
    // halfway on a long way from the start to the first of them (unless that is one held pose); the end pose
    // asks to be held when the recording held it. Takes the place of `merge` and `keep`.
    bool regions = false;
};

// A pose counts as held when the recording stayed in its region this long; the input then asks for half the
// time it was held, in whole 50 ms, at most the 1000 ms a step allows.
constexpr std::int64_t held_pose_ms = 400;
std::int32_t hold_for(std::int64_t held_ms);

// When the recording reached a step's cells, and the time of its last sample in them.
struct StepTime {
    std::int64_t reached_ms = 0;
    std::int64_t left_ms = 0;
};

// The time limit given to a motion whose steps took `recorded_ms`: half as long again, at least 100 ms
// more, at most the 10000 ms a configuration allows.
std::int64_t duration_with_margin(std::int64_t recorded_ms);

// `motion` holds steps of simultaneous required cells, all over the same landmarks in the same order, as the
// recorder makes them, with the session times of each. The recorded duration runs from leaving the first
// kept step to reaching the last one. A step's distance is how
// far its cells' centres lie from those of the first step (the pose the recording started in), the largest
// over its landmarks; the key pose of a run of steps is the farthest one (the earliest on a tie). Steps and
// their constraints are numbered again afterwards ("recorded_step_K", "recorded_step_K_L").
void generalise(Motion& motion, const std::vector<StepTime>& times, const Generalisation& how);

}  // namespace orv::host
