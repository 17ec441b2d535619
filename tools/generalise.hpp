// Turns the exact steps of a recording (one per change of cells) into a motion that also fires on
// similar movements: wider cells, the recording reduced to its key poses, a time limit from the recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/model.hpp"

namespace orv::tools {

struct Generalisation {
    int tolerance = 0;      // cells added on every side of each recorded cell (clamped to the grid)
    bool merge = false;     // each run of consecutive steps whose cells overlap becomes its key pose
    std::size_t keep = 0;   // keep only this many key poses; 0 keeps every step
    bool timing = false;    // max_duration_ms from the recorded time between first and last step
};

// The time limit given to a motion whose steps took `recorded_ms`: half as long again, at least 100 ms
// more, at most the 10000 ms a configuration allows.
std::int64_t duration_with_margin(std::int64_t recorded_ms);

// `motion` holds steps of simultaneous required cells, all over the same landmarks in the same order, as the
// recorder makes them; step_ms[i] is the session time at which step i was reached. A step's distance is how
// far its cells' centres lie from those of the first step (the pose the recording started in), the largest
// over its landmarks; the key pose of a run of steps is the farthest one (the earliest on a tie). Steps and
// their constraints are numbered again afterwards ("recorded_step_K", "recorded_step_K_L").
void generalise(Motion& motion, std::vector<std::int64_t> step_ms, const Generalisation& how);

}  // namespace orv::tools
