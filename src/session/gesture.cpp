/*
 * Classifies a hand by comparing its five finger values, and for "ok" the thumb-index contact,
 * with fixed limits. All observations must first pass the confidence and range tests; otherwise no
 * gesture matches. observed_gesture tries the gestures in a fixed order and returns the first
 * match.
 */
#include "session/gesture.hpp"

#include <cmath>

namespace orv {
namespace {

constexpr float minimum_confidence = 0.6f;
// Values between folded and extended satisfy neither test, so a half-bent finger at 0.5 rules out
// a fist as well as an open palm.
constexpr float extended = 0.7f;
constexpr float folded = 0.3f;
// The v gesture is more lenient with its bent fingers: the thumb may reach 0.55 and the ring
// finger and pinky 0.4.
constexpr float v_thumb = 0.55f;
constexpr float v_ring_pinky = 0.4f;
constexpr float ok_contact = 0.25f;

bool confident(float confidence) {
    return std::isfinite(confidence) && confidence >= minimum_confidence && confidence <= 1.0f;
}

bool at_least(const FingerObservation& f, float bound) { return f.value >= bound; }
bool at_most(const FingerObservation& f, float bound) { return f.value <= bound; }

bool all_at_least(const HandFingers& fingers, float bound) {
    for (const FingerObservation& f : fingers) {
        if (!at_least(f, bound)) return false;
    }
    return true;
}

bool all_at_most(const HandFingers& fingers, float bound) {
    for (const FingerObservation& f : fingers) {
        if (!at_most(f, bound)) return false;
    }
    return true;
}

}  // namespace

bool finger_usable(const FingerObservation& finger) noexcept {
    return confident(finger.confidence) && std::isfinite(finger.value) && finger.value >= 0.0f &&
           finger.value <= 1.0f;
}

// The ratio has no upper limit here. A wide gap is a good observation that simply fails to match
// "ok".
bool contact_usable(const HandContact& contact) noexcept {
    return confident(contact.confidence) && std::isfinite(contact.ratio) && contact.ratio >= 0.0f;
}

bool gesture_observations_known(const HandFingers& fingers, Gesture gesture, HandContact contact) noexcept {
    for (const FingerObservation& f : fingers) {
        if (!finger_usable(f)) return false;
    }
    if (gesture == Gesture::ok) return contact_usable(contact);
    return true;
}

bool gesture_matches(const HandFingers& fingers, Gesture gesture, HandContact contact) noexcept {
    if (gesture == Gesture::none || !gesture_observations_known(fingers, gesture, contact)) return false;
    // The names depend on the array order, which is the order of chain_start in hand_observations.
    const auto& [thumb, index, middle, ring, pinky] = fingers;
    switch (gesture) {
        case Gesture::ok:
            // Thumb and index need only be usable, whatever their extension; the contact stands in
            // for them. A gap of 0.02 on a palm of 0.1 gives 0.2, within the limit of 0.25.
            return confident(contact.confidence) && std::isfinite(contact.ratio) && contact.ratio >= 0.0f &&
                   contact.ratio <= ok_contact && at_least(middle, extended) && at_least(ring, extended) &&
                   at_least(pinky, extended);
        case Gesture::thumb:
            return at_least(thumb, extended) && at_most(index, folded) && at_most(middle, folded) &&
                   at_most(ring, folded) && at_most(pinky, folded);
        case Gesture::v:
            return at_most(thumb, v_thumb) && at_least(index, extended) && at_least(middle, extended) &&
                   at_most(ring, v_ring_pinky) && at_most(pinky, v_ring_pinky);
        case Gesture::open_palm:
            return all_at_least(fingers, extended);
        case Gesture::fist:
            return all_at_most(fingers, folded);
        case Gesture::none:
            break;
    }
    return false;
}

Gesture observed_gesture(const HandFingers& fingers, HandContact contact) noexcept {
    // "ok" must come before "open_palm", because a hand with five extended fingers and a contact
    // ratio of at most 0.25 matches both. If the contact is unusable, "ok" is passed over and the
    // others are still judged.
    for (const Gesture g : {Gesture::ok, Gesture::thumb, Gesture::v, Gesture::open_palm, Gesture::fist}) {
        if (gesture_matches(fingers, g, contact)) return g;
    }
    return Gesture::none;
}

}  // namespace orv
