/*
 * Checks how hand_observations assigns hands to the left and right side and measures their fingers
 * and the contact of thumb and index tip. Tests build a body frame and a hand frame that belongs
 * to it, change a few points and read the result. Side 0 goes with body point 15 and side 1 with
 * point 16, while points 11 and 12 supply the shoulder width that scales the distances. A side's
 * slot holds the position of its hand in the hand frame, or -1, and its fingers and contact are
 * measured only when a hand was assigned.
 */
#include "hands/fingers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/geometry.hpp"
#include "hand_scene.hpp"

namespace orv {
namespace {

using hands::finger_observations;
using hands::Hand;
using hands::hand_observations;
using hands::HandObservations;
using hands::Point3;
using hands::SideFingers;
using test::hand_body;
using test::hands_of;
using test::open_hand;

// Compares with exact zeros, so a side without a hand must not keep a leftover value, even one
// with zero confidence.
void expect_empty_side(const HandObservations& r, std::size_t side) {
    EXPECT_EQ(r.slots[side], -1);
    for (const FingerObservation& f : r.fingers[side]) {
        EXPECT_EQ(f.value, 0.0f);
        EXPECT_EQ(f.confidence, 0.0f);
    }
    EXPECT_EQ(r.contacts[side].ratio, 0.0f);
    EXPECT_EQ(r.contacts[side].confidence, 0.0f);
}

void expect_empty(const HandObservations& r) {
    expect_empty_side(r, 0);
    expect_empty_side(r, 1);
}

// --- Side assignment: shoulders 0.2 apart, so reach is 0.12 and margin 0.03. ---

struct SideCase {
    const char* name;
    Vec2 left_wrist;
    float left_visibility;
    Vec2 right_wrist;
    float right_visibility;
    Vec2 hand;
    // With a single hand in the frame the slot is either 0, its position, or -1 for not assigned.
    std::int32_t left_slot;
    std::int32_t right_slot;
};

void PrintTo(const SideCase& c, std::ostream* os) { *os << c.name; }

class SideAssignment : public ::testing::TestWithParam<SideCase> {};

TEST_P(SideAssignment, AssignsByNearerWristWithReachAndMargin) {
    const SideCase& c = GetParam();
    Frame body = hand_body();
    body.points[15] = {c.left_wrist.x, c.left_wrist.y, c.left_visibility};
    body.points[16] = {c.right_wrist.x, c.right_wrist.y, c.right_visibility};
    const HandObservations r = hand_observations(hands_of(body, {open_hand(c.hand.x, c.hand.y)}), body);
    EXPECT_EQ(r.slots[0], c.left_slot);
    EXPECT_EQ(r.slots[1], c.right_slot);
    for (std::size_t side = 0; side < 2; ++side) {
        // Confidence has to follow the slot: 1 on the side that got the hand and 0 on the other.
        // Finger 1 stands in for the rest.
        const float expected = r.slots[side] == 0 ? 1.0f : 0.0f;
        EXPECT_EQ(r.fingers[side][1].confidence, expected) << "side " << side;
        EXPECT_EQ(r.contacts[side].confidence, expected) << "side " << side;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SideAssignment,
    ::testing::Values(
        // Distances in shoulder widths: 0.2 to the left wrist, 0.5 to the right one.
        SideCase{"nearer_left", {0.5f, 0.5f}, 1.0f, {0.64f, 0.5f}, 1.0f, {0.54f, 0.5f}, 0, -1},
        // 0.3 and 0.4: the difference is below the margin.
        SideCase{"too_close_to_tell", {0.5f, 0.5f}, 1.0f, {0.64f, 0.5f}, 1.0f, {0.56f, 0.5f}, -1, -1},
        SideCase{"nearer_right", {0.5f, 0.5f}, 1.0f, {0.64f, 0.5f}, 1.0f, {0.60f, 0.5f}, -1, 0},
        // 0.7 shoulder widths from the nearer wrist.
        SideCase{"beyond_reach", {0.5f, 0.5f}, 1.0f, {0.9f, 0.5f}, 1.0f, {0.5f, 0.64f}, -1, -1},
        SideCase{"within_reach", {0.5f, 0.5f}, 1.0f, {0.9f, 0.5f}, 1.0f, {0.5f, 0.61f}, 0, -1},
        // A hidden wrist counts as 100 away, so the hand is measured against the other wrist only.
        SideCase{"hidden_left_wrist", {0.5f, 0.5f}, 0.59f, {0.9f, 0.5f}, 1.0f, {0.5f, 0.5f}, -1, -1},
        SideCase{"hidden_left_hand_at_right", {0.5f, 0.5f}, 0.59f, {0.9f, 0.5f}, 1.0f, {0.88f, 0.5f}, -1, 0},
        SideCase{"wrist_visibility_0_6", {0.5f, 0.5f}, 0.6f, {0.9f, 0.5f}, 0.6f, {0.5f, 0.52f}, 0, -1},
        SideCase{"both_wrists_hidden", {0.5f, 0.5f}, 0.5f, {0.9f, 0.5f}, 0.5f, {0.5f, 0.5f}, -1, -1}),
    [](const ::testing::TestParamInfo<SideCase>& param) { return std::string(param.param.name); });

// Shoulders exactly 0.5 apart, so reach and margin are exactly 0.6f and 0.15f times 0.5. Every
// point lies on one vertical line, so each distance is exactly the difference of two y values.
struct BoundCase {
    const char* name;
    float hand_y;
    float left_wrist_y;
    float right_wrist_y;
    std::int32_t left_slot;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class SideAssignmentBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(SideAssignmentBounds, ReachAndMarginAreInclusive) {
    const BoundCase& c = GetParam();
    Frame body = hand_body();
    // A width of 0.5 is a power of two, so multiplying by it adds no rounding error and the limits
    // can be tested to the last bit.
    body.points[11] = {0.75f, 0.3f, 1.0f};
    body.points[12] = {0.25f, 0.3f, 1.0f};
    body.points[15] = {0.5f, c.left_wrist_y, 1.0f};
    body.points[16] = {0.5f, c.right_wrist_y, 1.0f};
    const HandObservations r = hand_observations(hands_of(body, {open_hand(0.5f, c.hand_y)}), body);
    EXPECT_EQ(r.slots[0], c.left_slot);
    // The right wrist is the farther one in all the rows, so the right side must stay empty
    // whatever the left one does.
    EXPECT_EQ(r.slots[1], -1);
}

// The limits come to 0.3f for the reach and 0.075f for the margin. std::nextafter moves a value to
// the neighbouring float, the smallest possible step past the limit, so these rows fail if a
// comparison changes between inclusive and strict.
INSTANTIATE_TEST_SUITE_P(
    Cases, SideAssignmentBounds,
    ::testing::Values(BoundCase{"reach_exactly", 0.3f, 0.0f, 1.0f, 0},
                      BoundCase{"reach_just_beyond", std::nextafter(0.3f, 1.0f), 0.0f, 1.0f, -1},
                      BoundCase{"margin_exactly", 0.0f, -0.125f, 0.125f + 0.075f, 0},
                      BoundCase{"margin_just_short", 0.0f, -0.125f, std::nextafter(0.125f + 0.075f, 0.0f), -1}),
    [](const ::testing::TestParamInfo<BoundCase>& param) { return std::string(param.param.name); });

// A hand that is refused or not assigned leaves its side free for a later hand.
struct SkippedCase {
    const char* name;
    Vec2 first;
    std::uint32_t first_label;
};

void PrintTo(const SkippedCase& c, std::ostream* os) { *os << c.name; }

class SkippedHand : public ::testing::TestWithParam<SkippedCase> {};

TEST_P(SkippedHand, DoesNotTakeItsSide) {
    // Wrists 0.14 apart on one line; reach 0.12, margin 0.03. The second hand is clearly right.
    Frame body = hand_body();
    body.points[15] = {0.5f, 0.5f, 1.0f};
    body.points[16] = {0.64f, 0.5f, 1.0f};
    Hand first = open_hand(GetParam().first.x, GetParam().first.y);
    first.label = GetParam().first_label;
    // The second hand is 0.02 from the right wrist and 0.12 from the left one, so it is assigned
    // to the right without doubt.
    const HandObservations r = hand_observations(hands_of(body, {first, open_hand(0.62f, 0.5f)}), body);
    EXPECT_EQ(r.slots[0], -1);
    // Slot 1 is the position in the stored list; the first hand still counts as position 0
    // although it was passed over.
    EXPECT_EQ(r.slots[1], 1);
    EXPECT_EQ(r.fingers[1][0].confidence, 1.0f);
}

// The invalid hand lies exactly where the second one does, so accepting it would put two hands on
// the right side. At 0.8 the hand is 0.16 from the right wrist, beyond 0.12. At 0.58 the distances
// are 0.08 and 0.06, a difference below 0.03.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedHand,
    ::testing::Values(SkippedCase{"invalid", {0.62f, 0.5f}, 3},
                      SkippedCase{"beyond_reach", {0.8f, 0.5f}, 0},
                      SkippedCase{"too_close_to_tell", {0.58f, 0.5f}, 0}),
    [](const ::testing::TestParamInfo<SkippedCase>& param) { return std::string(param.param.name); });

TEST(SideAssignment, DistancesUseTheAspect) {
    // Aspect 2: the hand is 0.045 across from the left wrist and 0.05 above the right one in raw
    // units, but 0.09 and 0.05 once x is scaled, so it belongs to the right side.
    Frame body = hand_body(2.0f);
    body.points[11] = {0.55f, 0.3f, 1.0f};
    body.points[12] = {0.45f, 0.3f, 1.0f};  // 0.2 apart after the aspect
    body.points[15] = {0.5f, 0.5f, 1.0f};
    body.points[16] = {0.545f, 0.55f, 1.0f};
    // Scaled, the distances differ by 0.04, more than the margin of 0.03. Unscaled they would
    // differ by only 0.005 and the hand would get no side.
    const HandObservations r = hand_observations(hands_of(body, {open_hand(0.545f, 0.5f)}), body);
    EXPECT_EQ(r.slots[0], -1);
    EXPECT_EQ(r.slots[1], 0);
}

TEST(TwoHands, OnePerSideFillsBothSlotsInStoredOrder) {
    const Frame body = hand_body();
    const HandObservations r =
        hand_observations(hands_of(body, {open_hand(0.36f, 0.55f), open_hand(0.64f, 0.55f)}), body);
    // The first stored hand is the one on the right, so the slots come out as 1 and 0; storage
    // order does not decide the side.
    EXPECT_EQ(r.slots[0], 1);
    EXPECT_EQ(r.slots[1], 0);
    EXPECT_EQ(r.fingers[0][0].confidence, 1.0f);
    EXPECT_EQ(r.fingers[1][0].confidence, 1.0f);
}

// When two hands claim one side neither is kept, rather than the first or the nearer one winning.
TEST(TwoHands, OnOneSideLeaveThatSideEmptyAndTheOtherUntouched) {
    const Frame body = hand_body();
    const HandObservations r =
        hand_observations(hands_of(body, {open_hand(0.36f, 0.55f), open_hand(0.34f, 0.56f)}), body);
    expect_empty(r);
}

TEST(TwoHands, InvalidHandIsSkippedButKeepsItsPosition) {
    const Frame body = hand_body();
    Hand bad = open_hand(0.36f, 0.55f);
    // A score above 1 makes the hand invalid while its points stay usable, so the refusal is due
    // to the score alone.
    bad.score = 2.0f;
    const HandObservations r = hand_observations(hands_of(body, {bad, open_hand(0.64f, 0.55f)}), body);
    EXPECT_EQ(r.slots[0], 1);
    EXPECT_EQ(r.slots[1], -1);
}

// --- Frames that give no observations at all. ---

struct EmptyCase {
    const char* name;
    void (*change)(Frame& body, hands::Frame& hf);
};

void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }

class EmptyResult : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyResult, HasNoObservationsAndNoSlots) {
    Frame body = hand_body();
    // Unchanged, this frame holds one hand for each side, so an empty result must come from the
    // one change that the case makes.
    hands::Frame hf = hands_of(body, {open_hand(0.64f, 0.55f), open_hand(0.36f, 0.55f)});
    GetParam().change(body, hf);
    expect_empty(hand_observations(hf, body));
}

// The hand frame has to match the body frame in both sequence and time. A count of three is
// refused as a whole instead of being cut down to two hands.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmptyResult,
    ::testing::Values(
        EmptyCase{"other_sequence", [](Frame&, hands::Frame& hf) { hf.sequence += 1; }},
        EmptyCase{"other_time", [](Frame&, hands::Frame& hf) { hf.timestamp_ms += 1; }},
        EmptyCase{"three_hands", [](Frame&, hands::Frame& hf) { hf.count = 3; }},
        EmptyCase{"no_hands", [](Frame&, hands::Frame& hf) { hf.count = 0; }},
        EmptyCase{"zero_aspect", [](Frame& body, hands::Frame&) { body.aspect = 0.0f; }},
        EmptyCase{"nan_aspect", [](Frame& body, hands::Frame&) { body.aspect = std::nanf(""); }},
        EmptyCase{"narrow_shoulders",
                  [](Frame& body, hands::Frame&) {
                      // Leaves the shoulders 0.05 apart instead of 0.2, too narrow to serve as a
                      // unit of length.
                      body.points[11].x = 0.525f;
                      body.points[12].x = 0.475f;
                  }},
        EmptyCase{"refused_shoulders",
                  [](Frame& body, hands::Frame&) { body.points[11] = body.points[12] = {}; }}),
    [](const ::testing::TestParamInfo<EmptyCase>& param) { return std::string(param.param.name); });

// Wrists below a visibility of 0.6 are ignored, but the shoulders supply just a length, so their
// positions are used even at visibility 0.
TEST(ShoulderWidth, IsTakenWhateverTheVisibility) {
    Frame body = hand_body();
    body.points[11].visibility = 0.0f;
    body.points[12].visibility = 0.0f;
    EXPECT_EQ(hand_observations(hands_of(body, {open_hand(0.64f, 0.55f)}), body).slots[0], 0);
}

// --- Joint measure: the index finger's base joint stays straight, the joint at 7 bends. ---

struct JointCase {
    const char* name;
    float aspect;
    Point3 tip_offset;  // point 8 minus point 7, raw image units; the chain runs up (-y)
    float value;
};

void PrintTo(const JointCase& c, std::ostream* os) { *os << c.name; }

class JointMeasure : public ::testing::TestWithParam<JointCase> {};

TEST_P(JointMeasure, MapsStraightnessOntoExtension) {
    const JointCase& c = GetParam();
    Frame body = hand_body(c.aspect);
    // Dividing by the aspect keeps the scaled shoulder width at 0.2: with aspect 2 the points are
    // 0.1 apart before scaling.
    body.points[11].x = 0.5f + 0.1f / c.aspect;
    body.points[12].x = 0.5f - 0.1f / c.aspect;
    // Puts the left wrist at the same x as the hand, so a larger aspect does not push the hand out
    // of reach.
    body.points[15].x = 0.64f;
    Hand h = open_hand(0.64f, 0.55f);
    // Only the tip moves, so the joint at 7 is the one that bends while the joint at 6 stays
    // straight.
    h.image[8] = {h.image[7].x + c.tip_offset.x, h.image[7].y + c.tip_offset.y, h.image[7].z + c.tip_offset.z};
    const HandObservations r = hand_observations(hands_of(body, {h}), body);
    ASSERT_EQ(r.slots[0], 0);
    EXPECT_NEAR(r.fingers[0][1].value, c.value, 1e-4f);
    EXPECT_EQ(r.fingers[0][1].confidence, 1.0f);
}

// The value is (straightness - 0.2) / 0.7, limited to 0 and 1. Straightness is the cosine between
// the two segments: the offset (0.008, -0.006) has length 0.01 and goes 0.006 along the finger, so
// it is 0.6 and the value about 0.571. A right angle gives 0 and a folded finger -1, and both end
// at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, JointMeasure,
    ::testing::Values(
        JointCase{"straight", 1.0f, {0.0f, -0.01f, 0.0f}, 1.0f},
        JointCase{"right_angle", 1.0f, {0.01f, 0.0f, 0.0f}, 0.0f},
        JointCase{"folded_back", 1.0f, {0.0f, 0.01f, 0.0f}, 0.0f},
        // straightness 0.6 -> (0.6 - 0.2) / 0.7
        JointCase{"straightness_0_6", 1.0f, {0.008f, -0.006f, 0.0f}, 0.4f / 0.7f},
        // straightness 0.96 is above 0.2 + 0.7, so the value is clamped to 1
        JointCase{"straightness_0_96", 1.0f, {0.0028f, -0.0096f, 0.0f}, 1.0f},
        // With aspect 2 the x offset doubles: (0.004 * 2, -0.006) has straightness 0.6.
        JointCase{"aspect_scales_x", 2.0f, {0.004f, -0.006f, 0.0f}, 0.4f / 0.7f},
        JointCase{"aspect_scales_z", 2.0f, {0.0f, -0.006f, 0.004f}, 0.4f / 0.7f}),
    [](const ::testing::TestParamInfo<JointCase>& param) { return std::string(param.param.name); });

TEST(JointMeasure, FingerTakesItsLessStraightJoint) {
    const Frame body = hand_body();
    Hand h = open_hand(0.64f, 0.55f);
    // Joint at 6 with straightness 0.6, joint at 7 straight again relative to the new direction.
    h.image[7] = {h.image[6].x + 0.008f, h.image[6].y - 0.006f, 0.0f};
    // The same offset again, so the segments at joint 7 are parallel and have straightness 1. The
    // result must come from joint 6 with 0.6; averaging the two values would give about 0.786
    // instead.
    h.image[8] = {h.image[7].x + 0.008f, h.image[7].y - 0.006f, 0.0f};
    const HandObservations r = hand_observations(hands_of(body, {h}), body);
    EXPECT_NEAR(r.fingers[0][1].value, 0.4f / 0.7f, 1e-4f);
}

TEST(JointMeasure, CoincidentPointsLeaveOnlyThatFingerUnobserved) {
    const Frame body = hand_body();
    Hand h = open_hand(0.64f, 0.55f);
    // A segment of zero length has no direction, so no angle can be formed at its ends and the
    // finger must be reported with confidence 0 instead of a guess.
    h.image[15] = h.image[14];  // ring finger chain 13-14-15-16
    const HandObservations r = hand_observations(hands_of(body, {h}), body);
    ASSERT_EQ(r.slots[0], 0);
    EXPECT_EQ(r.fingers[0][3].value, 0.0f);
    EXPECT_EQ(r.fingers[0][3].confidence, 0.0f);
    for (const std::size_t f : {0u, 1u, 2u, 4u}) {
        EXPECT_EQ(r.fingers[0][f].value, 1.0f) << f;
        EXPECT_EQ(r.fingers[0][f].confidence, 1.0f) << f;
    }
    // The contact uses the tips 4 and 8 and the knuckles 5 and 17, none of which belongs to the
    // ring finger.
    EXPECT_EQ(r.contacts[0].confidence, 1.0f);
}

// --- Contact: thumb tip to index tip over the palm width. ---

TEST(Contact, IsTheTipGapOverThePalmWidthWithAspect) {
    Frame wide = hand_body(2.0f);
    wide.points[11].x = 0.55f;
    wide.points[12].x = 0.45f;
    wide.points[15].x = 0.64f;
    wide.points[16].x = 0.30f;
    Hand h = open_hand(0.64f, 0.55f);           // palm 0.03 raw, 0.06 after the aspect
    // The ratio is 0.012 / 0.06 = 0.2. The gap is vertical and not scaled, while the palm width
    // is, so leaving out the aspect would give 0.4.
    h.image[4] = {h.image[8].x, h.image[8].y + 0.012f, 0.0f};  // vertical gap 0.012
    const HandObservations r = hand_observations(hands_of(wide, {h}), wide);
    ASSERT_EQ(r.slots[0], 0);
    EXPECT_NEAR(r.contacts[0].ratio, 0.2f, 1e-4f);
    EXPECT_EQ(r.contacts[0].confidence, 1.0f);
}

TEST(Contact, OverflowingLengthsLeaveTheHandUnobservedButAssigned) {
    // An aspect of 1e30 is finite, but squared lengths overflow: nothing may be reported as measured
    // with a value that is not a number.
    const Frame body = hand_body(1e30f);
    const HandObservations r = hand_observations(hands_of(body, {open_hand(0.64f, 0.55f)}), body);
    ASSERT_EQ(r.slots[0], 0);
    EXPECT_EQ(r.contacts[0].confidence, 0.0f);
    // The thumb's joints overflow; the upright fingers have no horizontal extent and stay measured.
    EXPECT_EQ(r.fingers[0][0].confidence, 0.0f);
    EXPECT_EQ(r.fingers[0][0].value, 0.0f);
    for (const FingerObservation& f : r.fingers[0]) {
        // Accepts two outcomes, an unobserved finger or a finite value from 0 to 1, so a value
        // that is not a number with a confidence above 0 fails.
        EXPECT_TRUE(f.confidence == 0.0f || (std::isfinite(f.value) && f.value >= 0.0f && f.value <= 1.0f));
    }
}

struct PalmCase {
    const char* name;
    float palm;
    bool measured;
};

void PrintTo(const PalmCase& c, std::ostream* os) { *os << c.name; }

class PalmWidth : public ::testing::TestWithParam<PalmCase> {};

TEST_P(PalmWidth, LimitsTheContactButNotTheFingers) {
    const Frame body = hand_body();
    Hand h = open_hand(0.64f, 0.55f);
    h.image[5].x = 0.0f;  // knuckles on one line, so the width is exactly the x offset
    // The widths bracket the limit: 0.005 is still measured and 0.004 is not, since dividing by a
    // tiny palm would make the ratio meaningless.
    h.image[17].x = GetParam().palm;
    const HandObservations r = hand_observations(hands_of(body, {h}), body);
    ASSERT_EQ(r.slots[0], 0);
    EXPECT_EQ(r.contacts[0].confidence, GetParam().measured ? 1.0f : 0.0f);
    if (!GetParam().measured) {
        EXPECT_EQ(r.contacts[0].ratio, 0.0f);
    }
    // Checks the confidence but not the value, because moving point 5 to x = 0 also tilts the
    // first segment of the index finger.
    for (const FingerObservation& f : r.fingers[0]) EXPECT_EQ(f.confidence, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, PalmWidth,
                         ::testing::Values(PalmCase{"width_0_004", 0.004f, false},
                                           PalmCase{"width_0_005", 0.005f, true},
                                           PalmCase{"width_0_006", 0.006f, true}),
                         [](const ::testing::TestParamInfo<PalmCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(FingerObservations, AreTheFingerPartOfTheObservations) {
    const Frame body = hand_body();
    Hand h = open_hand(0.64f, 0.55f);
    // Bends the index tip to a right angle, so the compared values include a 0 next to the
    // straight fingers.
    h.image[8] = {h.image[7].x + 0.01f, h.image[7].y, 0.0f};
    const hands::Frame hf = hands_of(body, {h, open_hand(0.36f, 0.55f)});
    const SideFingers fingers = finger_observations(hf, body);
    const HandObservations all = hand_observations(hf, body);
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t f = 0; f < finger_count; ++f) {
            // Exact equality is intended: both functions must arrive at the same numbers for the
            // same frames, not merely at close ones.
            EXPECT_EQ(fingers[side][f].value, all.fingers[side][f].value);
            EXPECT_EQ(fingers[side][f].confidence, all.fingers[side][f].confidence);
        }
    }
    // Confirms that the bend was really measured; without it two results that ignored the change
    // would also pass.
    EXPECT_EQ(all.fingers[0][1].value, 0.0f);
}

}  // namespace
}  // namespace orv
