/*
 * Turns the finger observations of successive frames into one-time control events. For each
 * control, update keeps a hold timer, a miss timer and a fired flag, and at most one of the timers
 * runs at a time. Frames must arrive with rising time stamps; after a long gap the timers start
 * afresh, but the fired flag survives.
 */
#include "session/controls.hpp"

#include <limits>

#include "session/gesture.hpp"

namespace orv {
namespace {

constexpr std::int64_t stale_gap_ms = 500;
constexpr std::int64_t release_ms = 149;  // a miss must last longer than this to re-arm
constexpr std::int64_t post_gesture_delay = 1000;

// Leaves the fired flag alone, so losing sight of the hand does not re-arm a control.
void reset_times(ControlState& s) {
    s.held_since_ms = -1;
    s.absent_since_ms = -1;
}

bool observable(const HandFingers& fingers, Gesture gesture, const HandContact& contact) {
    for (const FingerObservation& f : fingers) {
        if (!finger_usable(f)) return false;
    }
    return gesture != Gesture::ok || contact_usable(contact);
}

}  // namespace

GestureControls::GestureControls(const Configuration& configuration)
    : restart(configuration.restart),
      recalibrate(configuration.recalibrate),
      record_toggle(configuration.record_toggle),
      validation_ms(configuration.validation_ms),
      post_gesture_delay_ms(configuration.post_gesture_delay_ms) {}

std::uint32_t GestureControls::update(const Frame& frame, std::uint32_t busy_hands) noexcept {
    const std::int64_t t = frame.timestamp_ms;
    // A repeated or older frame changes nothing, not even the timers.
    if (t <= last_frame_ms) return 0;
    const bool stale = last_frame_ms < 0 || t - last_frame_ms > stale_gap_ms;
    last_frame_ms = t;

    const std::array<const ControlBinding*, 3> bindings{&restart, &recalibrate, &record_toggle};
    std::uint32_t result = 0;
    for (std::size_t c = 0; c < bindings.size(); ++c) {
        const ControlBinding& binding = *bindings[c];
        ControlState& s = states[c];
        const auto hand = static_cast<std::uint32_t>(binding.hand);
        // A binding whose hand is not a valid side is skipped like a busy one, which also keeps
        // the array accesses below in range.
        if (hand >= side_count || (busy_hands >> hand & 1u) != 0) {
            reset_times(s);
            continue;
        }
        if (stale) reset_times(s);
        const HandFingers& fingers = frame.fingers[hand];
        const HandContact& contact = frame.contacts[hand];
        // An unreadable hand counts neither as showing the gesture nor as releasing it, so both
        // timers must start over.
        if (!observable(fingers, binding.gesture, contact)) {
            reset_times(s);
            continue;
        }
        if (gesture_matches(fingers, binding.gesture, contact)) {
            s.absent_since_ms = -1;
            if (s.fired || t < blocked_until_ms) {
                // Time held while blocked does not count: if the block ends at 2000 and validation
                // takes 250 ms, a gesture held since 1500 fires at 2250 at the earliest.
                s.held_since_ms = -1;
                continue;
            }
            if (s.held_since_ms < 0) s.held_since_ms = t;
            if (t - s.held_since_ms >= validation_ms) {
                s.fired = true;
                result |= 1u << c;
            }
        } else {
            s.held_since_ms = -1;
            if (s.absent_since_ms < 0) {
                s.absent_since_ms = t;
            } else if (t - s.absent_since_ms > release_ms) {
                // With the first miss at 1000, a miss at 1149 is not enough but one at 1150
                // re-arms the control.
                s.fired = false;
            }
        }
    }
    // Runs after the loop, so controls that complete in the same frame can all fire together.
    if (result != 0) {
        // Saturate rather than overflow for time stamps at the very end of the range.
        constexpr std::int64_t latest = std::numeric_limits<std::int64_t>::max();
        blocked_until_ms = t > latest - post_gesture_delay ? latest : t + post_gesture_delay;
    }
    return result;
}

}  // namespace orv
