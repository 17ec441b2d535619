// Hand-gesture controls: restart, recalibrate and record toggle fire when their gesture is held.
#pragma once

#include <array>
#include <cstdint>

#include "frame/frame.hpp"
#include "config/model.hpp"

namespace orv {

struct ControlState {
    std::int64_t held_since_ms = -1;    // first frame of the current hold; -1 when not holding
    std::int64_t absent_since_ms = -1;  // first miss after the gesture was shown; -1 when not missing
    bool fired = false;                 // fired and not released since
};

// Result bits of GestureControls::update.
inline constexpr std::uint32_t restart_fired = 1u << 0;
inline constexpr std::uint32_t recalibrate_fired = 1u << 1;
inline constexpr std::uint32_t record_toggle_fired = 1u << 2;

// A control fires once when its gesture has been matched in every frame for validation_ms, is
// re-armed once the gesture has been missed for 150 ms, and every firing pauses all controls.
struct GestureControls {
    ControlBinding restart;
    ControlBinding recalibrate;
    ControlBinding record_toggle;
    std::int32_t validation_ms = 250;
    std::int32_t post_gesture_delay_ms = 1000;
    std::array<ControlState, 3> states{};
    std::int64_t last_frame_ms = -1;
    std::int64_t blocked_until_ms = -1;

    GestureControls() = default;
    // Takes the configuration's control settings; every control starts idle and unblocked.
    explicit GestureControls(const Configuration& configuration);

    // busy_hands: bit 0 suspends the controls bound to the left hand, bit 1 those bound to the right.
    // Returns bit c set for each control c (restart, recalibrate, record toggle) fired by this frame.
    std::uint32_t update(const Frame& frame, std::uint32_t busy_hands) noexcept;
};

}  // namespace orv
