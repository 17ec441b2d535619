/*
 * Matches each tracked hand to a body side by comparing its wrist with the two body wrists, then
 * measures the fingers and the thumb-index gap of the matched hand. Distances are judged relative
 * to the shoulder width or the palm width, so the limits hold for people near and far. A hand that
 * is too far from both wrists, or almost equally near to both, is left out, and its side stays
 * unobserved.
 */
#include "hands/fingers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/geometry.hpp"
#include "hands/addon.hpp"

namespace orv::hands {
namespace {

constexpr float minimum_shoulder_width = 0.08f;
constexpr float wrist_visibility = 0.6f;
// Stands in for the distance to an unseen wrist; it is large enough to lose against a visible one
// and normally to exceed the reach.
constexpr float absent_wrist_distance = 100.0f;
constexpr float assignment_reach = 0.6f;    // times the shoulder width
constexpr float assignment_margin = 0.15f;  // times the shoulder width
constexpr float minimum_palm_width = 0.005f;
constexpr float degenerate_joint = 1e-7f;
constexpr float straightness_offset = 0.2f;
constexpr float straightness_scale = 0.7f;

constexpr int left_shoulder = 11;
constexpr int right_shoulder = 12;
constexpr int left_wrist = 15;
constexpr int right_wrist = 16;

constexpr std::size_t thumb_tip = 4;
constexpr std::size_t index_knuckle = 5;
constexpr std::size_t index_tip = 8;
constexpr std::size_t pinky_knuckle = 17;
// First point of each finger in the order thumb, index, middle, ring, pinky. A finger uses four
// consecutive points, so the pinky reads 17 to 20, the last valid index.
constexpr std::array<std::size_t, finger_count> chain_start{1, 5, 9, 13, 17};

struct Vec3 {
    float x, y, z;
};

// Offset b - a with the horizontal and depth parts scaled by the aspect.
Vec3 offset(const Point3& a, const Point3& b, float aspect) {
    return {(b.x - a.x) * aspect, b.y - a.y, (b.z - a.z) * aspect};
}

float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float length(Vec3 a) { return std::sqrt(dot(a, a)); }

Vec2 image_position(const FramePoint& p, float aspect) { return {p.x * aspect, p.y}; }

// Extension of the joint at j + 1 between its neighbours j and j + 2: 1 when straight, 0 once it
// bends by about 78 degrees or more; -1 when the joint has no measure (coincident points).
float extension(const Hand& hand, std::size_t j, float aspect) {
    const Vec3 u = offset(hand.image[j + 1], hand.image[j], aspect);
    const Vec3 v = offset(hand.image[j + 1], hand.image[j + 2], aspect);
    const float n = std::sqrt(dot(u, u) * dot(v, v));
    // An absurd aspect can overflow the lengths; such a joint has no measure either.
    if (n < degenerate_joint || !std::isfinite(n)) return -1.0f;
    // Both vectors start at the joint, so a straight finger has them opposed and gives 1. A bend
    // of 60 degrees gives 0.5, hence (0.5 - 0.2) / 0.7 = 0.43; anything from 0.9 upwards clamps to
    // 1.
    const float straightness = -dot(u, v) / n;
    return std::clamp((straightness - straightness_offset) / straightness_scale, 0.0f, 1.0f);
}

float wrist_distance(Vec2 wrist, const FramePoint& body_wrist, float aspect) {
    // Written as a negated comparison so that a NaN visibility also counts as absent.
    if (!(body_wrist.visibility >= wrist_visibility)) return absent_wrist_distance;
    return distance(wrist, image_position(body_wrist, aspect));
}

void observe(const Hand& hand, float aspect, std::size_t side, HandObservations& result) {
    // The palm width is the distance between the pinky and index knuckles. Dividing by it makes
    // the contact ratio independent of hand size: a gap of 0.02 on a palm of 0.1 gives 0.2.
    const float palm = length(offset(hand.image[pinky_knuckle], hand.image[index_knuckle], aspect));
    if (palm >= minimum_palm_width && std::isfinite(palm)) {
        const float gap = length(offset(hand.image[index_tip], hand.image[thumb_tip], aspect));
        const float ratio = gap / palm;
        if (std::isfinite(ratio)) result.contacts[side] = {ratio, 1.0f};
    }
    for (std::size_t f = 0; f < finger_count; ++f) {
        const float e1 = extension(hand, chain_start[f], aspect);
        const float e2 = extension(hand, chain_start[f] + 1, aspect);
        // The more bent of the two joints decides the finger. If either has no measure, the
        // confidence stays 0 and the finger counts as unobserved.
        if (e1 >= 0.0f && e2 >= 0.0f) result.fingers[side][f] = {std::min(e1, e2), 1.0f};
    }
}

}  // namespace

HandObservations hand_observations(const Frame& hands_frame, const orv::Frame& frame) noexcept {
    HandObservations result;
    const float aspect = frame.aspect;
    // The count is checked before it is used as an index, and frames from different packets are
    // never combined.
    if (hands_frame.timestamp_ms != frame.timestamp_ms || hands_frame.sequence != frame.sequence ||
        hands_frame.count > hands_frame.hands.size() || !std::isfinite(aspect) || aspect <= 0.0f) {
        return result;
    }
    const float shoulder = distance(image_position(frame.points[left_shoulder], aspect),
                                    image_position(frame.points[right_shoulder], aspect));
    // Two absent shoulders both lie at the origin and give width 0, so they end here too.
    if (shoulder < minimum_shoulder_width || hands_frame.count == 0) return result;

    std::array<bool, side_count> taken{};
    for (std::size_t i = 0; i < hands_frame.count; ++i) {
        const Hand& hand = hands_frame.hands[i];
        if (!valid(hand)) continue;
        const Vec2 wrist{hand.image[0].x * aspect, hand.image[0].y};
        const float left = wrist_distance(wrist, frame.points[left_wrist], aspect);
        const float right = wrist_distance(wrist, frame.points[right_wrist], aspect);
        // A tie picks the right side here, but the margin test below then drops the hand.
        const std::size_t side = right <= left ? 1 : 0;
        const float chosen = side == 1 ? right : left;
        if (chosen > assignment_reach * shoulder) continue;
        // With a shoulder width of 0.4 the reach is 0.24 and the margin 0.06, so wrist distances
        // of 0.10 and 0.14 are within reach but too close to tell the sides apart.
        if (std::fabs(left - right) < assignment_margin * shoulder) continue;
        if (taken[side]) {
            // Two hands claim one side: trust neither, and keep the side blocked for later hands.
            result.fingers[side] = {};
            result.contacts[side] = {};
            result.slots[side] = -1;
            continue;
        }
        taken[side] = true;
        result.slots[side] = static_cast<std::int32_t>(i);
        observe(hand, aspect, side, result);
    }
    return result;
}

SideFingers finger_observations(const Frame& hands_frame, const orv::Frame& frame) noexcept {
    return hand_observations(hands_frame, frame).fingers;
}

}  // namespace orv::hands
