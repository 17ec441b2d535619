// A realistic configuration shared by the fuzz targets and the benchmarks: several inputs, mirrored ones,
// order groups, tolerances, forbidden zones, triggers, an interaction and finger constraints.
#pragma once

#include <cstdint>
#include <vector>

#include "config/model.hpp"

namespace orv::fuzz {

Configuration sample_configuration();

// The sample configuration first, then one configuration per sample input holding only that input. The
// frame targets pick one by the script header, so that most scripts run on a one-input engine (a fraction of
// the whole sample's cost per frame) and the whole sample still runs for how inputs interact.
std::vector<Configuration> sample_configurations();

// Landmark indices the sample inputs use.
inline constexpr std::int32_t nose = 0;
inline constexpr std::int32_t left_wrist = 15;
inline constexpr std::int32_t right_wrist = 16;
inline constexpr std::int32_t left_elbow = 13;
inline constexpr std::int32_t left_hip = 23;
inline constexpr std::int32_t right_hip = 24;
inline constexpr std::int32_t left_ankle = 27;

}  // namespace orv::fuzz
