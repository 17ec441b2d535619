// Frame projection, constraint tests, scope evaluation and the per-frame recognition pass.
#pragma once

#include <cstdint>

#include "api/frame.hpp"
#include "engine/engine.hpp"

namespace orv {

// A point the tracker vouches for: finite, visibility 0.6 to 1, raw x and y within 0 to 1.
bool point_usable(const FramePoint& point) noexcept;

// Body point of a landmark index: 0..32 as stored, 33 the head (ears' midpoint, or the nose),
// anything else an all-zero point.
FramePoint body_point(const Frame& frame, std::int32_t index) noexcept;

}  // namespace orv
