// Records body landmark traces in grid space and turns a recording into the steps of a motion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/frame.hpp"
#include "config/model.hpp"
#include "engine/geometry.hpp"

namespace orv {

inline constexpr std::size_t recorder_max_landmarks = 34;
inline constexpr std::size_t recorder_max_samples = 2048;
inline constexpr std::int64_t recorder_max_length_ms = 60000;
inline constexpr std::int64_t recorder_sample_interval_ms = 50;
inline constexpr std::size_t recorder_max_steps = 64;

// Idle until begin; samples one frame at most every 50 ms; stops after 60000 ms or 2048 samples,
// or when the recording is edited. All traces always hold the same number of points.
struct Recorder {
    bool recording = false;
    std::int64_t last_sample_ms = -1;
    std::int64_t started_ms = -1;
    std::vector<RecordedTrace> traces;  // ascending landmark order

    // Starts a new recording of the given landmarks (duplicates merged). On failure the previous
    // recording is left as it was.
    void begin(std::vector<std::int32_t> landmarks);
    // Adds one sample when every recorded landmark is visible and inside the grid bounds.
    void sample(const Frame& frame, const Grid& grid);
    // Keeps samples first to last - 1.
    void trim(std::size_t first, std::size_t last);
    void edit_point(std::size_t trace, std::size_t index, Vec2 point);
    void remove_sample(std::size_t index);
    // The motion with its constraints and steps replaced by one simultaneous step per change of cells.
    Motion convert(Motion motion) const;
};

}  // namespace orv
