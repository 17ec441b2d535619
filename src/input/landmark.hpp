// Landmark catalogue: names, indices 0..33 (33 is the derived head point) and mirror pairs.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orv {

inline constexpr std::int32_t head_landmark = 33;
inline constexpr std::int32_t landmark_index_count = 34;

struct LandmarkEntry {
    std::string_view name;
    std::int32_t index;
    std::int32_t mirrored;
};

// All 36 entries in lookup order; the first match wins.
std::span<const LandmarkEntry> landmarks();

// Name of an index; throws std::runtime_error("Unknown landmark index").
std::string_view landmark_name(std::int32_t index);
// Index of a name (exact bytes); throws std::runtime_error("Unknown landmark: " + name).
std::int32_t landmark_index(std::string_view name);
// Index that takes this one's place in a mirrored frame; unknown indices come back unchanged.
std::int32_t mirrored_landmark(std::int32_t index) noexcept;

}  // namespace orv
