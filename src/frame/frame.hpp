// Per-frame records filled from one packet and read by every other part of the library, and the one
// function that files a packet into them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orv.h"

namespace orv {

// One body point. A refused point is all zero (visibility 0, both flags false).
struct FramePoint {
    float x = 0.0f;
    float y = 0.0f;
    float visibility = 0.0f;
    float z = 0.0f;
    bool has_z = false;
    float world_x = 0.0f;
    float world_y = 0.0f;
    float world_z = 0.0f;
    bool has_world = false;
};

// Extension of one finger: value 1 straight, 0 bent; counts only with confidence in [0.6, 1].
struct FingerObservation {
    float value = 0.0f;
    float confidence = 0.0f;
};

// Thumb tip to index tip distance over palm width; counts only with confidence in [0.6, 1].
struct HandContact {
    float ratio = 0.0f;
    float confidence = 0.0f;
};

inline constexpr std::size_t body_point_count = 33;
inline constexpr std::size_t side_count = 2;
inline constexpr std::size_t finger_count = 5;

struct Frame {
    std::int64_t timestamp_ms = 0;
    std::uint64_t sequence = 0;
    float aspect = 0.0f;
    std::array<FramePoint, body_point_count> points{};
    std::array<std::array<FingerObservation, finger_count>, side_count> fingers{};  // [side][finger]
    std::array<HandContact, side_count> contacts{};
};

namespace hands {

inline constexpr std::size_t hand_point_count = 21;

struct Point3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Hand {
    std::array<Point3, hand_point_count> image{};
    std::uint32_t label = 0;
    float score = 0.0f;
    std::array<Point3, hand_point_count> world{};
    bool has_world = false;
};

struct Frame {
    std::int64_t timestamp_ms = 0;
    std::uint64_t sequence = 0;
    float aspect = 0.0f;
    std::array<Hand, 2> hands{};
    std::size_t count = 0;
};

}  // namespace hands

// Files a packet into the body and hands frames, overwriting both: body points that fail the range tests
// (x, y and visibility finite and within 0..1) stay all zero, i.e. absent; hands that hands::valid
// refuses are dropped, later hands moving up; a packet announcing more than two hands gives none. The
// finger and contact observations stay empty: hands::hand_observations derives them.
void frames_from_packet(const orv_packet& packet, Frame& body, hands::Frame& hands) noexcept;

}  // namespace orv
