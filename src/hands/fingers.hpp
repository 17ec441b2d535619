// Assigns tracked hands to the body's sides and measures finger extension and thumb-index contact.
#pragma once

#include <array>
#include <cstdint>

#include "frame/frame.hpp"

namespace orv::hands {

using SideFingers = std::array<std::array<FingerObservation, finger_count>, side_count>;

// Per side (left 0, right 1): finger observations, contact, and the position in the hands frame
// of the hand assigned to that side (-1 when none). Zero observations mean "not observed".
struct HandObservations {
    SideFingers fingers{};
    std::array<HandContact, side_count> contacts{};
    std::array<std::int32_t, side_count> slots{-1, -1};
};

// Observations of one packet; both frames must carry the same time stamp and sequence.
// Never allocates and never fails: anything unusable leaves the result empty.
HandObservations hand_observations(const Frame& hands_frame, const orv::Frame& frame) noexcept;

// The finger part of hand_observations alone.
SideFingers finger_observations(const Frame& hands_frame, const orv::Frame& frame) noexcept;

}  // namespace orv::hands
