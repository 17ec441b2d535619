// Hand gesture classification from one side's finger observations and thumb-index contact.
#pragma once

#include <array>

#include "frame/frame.hpp"
#include "config/model.hpp"

namespace orv {

using HandFingers = std::array<FingerObservation, finger_count>;

// Confidence in 0.6..1 and value in 0..1, all finite.
bool finger_usable(const FingerObservation& finger) noexcept;
// Confidence in 0.6..1 and a finite ratio of 0 or more.
bool contact_usable(const HandContact& contact) noexcept;

// The observations are reliable enough to judge `gesture` ("ok" also needs the contact).
bool gesture_observations_known(const HandFingers& fingers, Gesture gesture, HandContact contact) noexcept;
// The gesture is shown; "none" never matches.
bool gesture_matches(const HandFingers& fingers, Gesture gesture, HandContact contact) noexcept;
// The first matching gesture of "ok", "thumb", "v", "open_palm", "fist", or "none".
Gesture observed_gesture(const HandFingers& fingers, HandContact contact) noexcept;

}  // namespace orv
