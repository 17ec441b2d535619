/*
 * Checks derived hand observations side by side against the frames they came from, then derives
 * the fingers a second time and compares; the first broken property aborts the process.
 */
#include "support/observations.hpp"

#include <cmath>
#include <cstring>

#include "session/gesture.hpp"
#include "support/check.hpp"

namespace orv::fuzz {

void check_observations(const hands::HandObservations& seen, const hands::Frame& hands, const Frame& frame) {
    for (std::size_t side = 0; side < side_count; ++side) {
        const std::int32_t slot = seen.slots[side];
        // With one stored hand, a side's slot may be -1 for no hand or 0, nothing else.
        ORV_FUZZ_CHECK(slot >= -1 && slot < static_cast<std::int32_t>(hands.count));
        for (const FingerObservation& f : seen.fingers[side]) {
            ORV_FUZZ_CHECK(f.confidence == 0.0f || f.confidence == 1.0f);
            if (f.confidence == 0.0f) {
                ORV_FUZZ_CHECK(f.value == 0.0f);
            } else {
                ORV_FUZZ_CHECK(slot >= 0 && std::isfinite(f.value) && f.value >= 0.0f && f.value <= 1.0f);
            }
        }
        const HandContact& c = seen.contacts[side];
        ORV_FUZZ_CHECK(c.confidence == 0.0f || c.confidence == 1.0f);
        if (c.confidence == 0.0f) {
            ORV_FUZZ_CHECK(c.ratio == 0.0f);
        } else {
            ORV_FUZZ_CHECK(slot >= 0 && std::isfinite(c.ratio) && c.ratio >= 0.0f);
        }
        const Gesture shown = observed_gesture(seen.fingers[side], c);
        if (shown != Gesture::none) ORV_FUZZ_CHECK(gesture_matches(seen.fingers[side], shown, c));
    }
    // Both sides may be -1 together; only a real slot must not be shared.
    ORV_FUZZ_CHECK(seen.slots[0] < 0 || seen.slots[0] != seen.slots[1]);
    const hands::SideFingers fingers = hands::finger_observations(hands, frame);
    // Comparing bytes is stricter than ==: 0.0 and -0.0 would count as different, so both
    // derivations must agree bit for bit.
    ORV_FUZZ_CHECK(std::memcmp(&fingers, &seen.fingers, sizeof fingers) == 0);
}

}  // namespace orv::fuzz
