/*
 * Tests how finger extension values and a contact ratio are turned into hand gestures. Four
 * table-driven suites build on each other: whether one gesture's pattern matches, whether each
 * finger is held to its exact bound, whether the observations are good enough to judge a gesture,
 * and which gesture is reported when several could match. Small helpers build the five-finger
 * input, so a table row names only what matters to it. The functions under test get their whole
 * input as arguments, and the cases share only constants.
 */
#include "session/gesture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace orv {
namespace {

// Gives all five fingers the same confidence, 1 unless stated; a case that needs one differing
// finger replaces it through `with`.
HandFingers fingers_of(std::array<float, 5> values, float confidence = 1.0f) {
    HandFingers f{};
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = {values[i], confidence};
    return f;
}

// Ratio 0.1 lies inside the 0 to 0.25 range that `ok` accepts, with full confidence.
constexpr HandContact touching{0.1f, 1.0f};
// The ratio 0 would pass as touching by itself; only the confidence of 0 rules it out.
constexpr HandContact unobserved{0.0f, 0.0f};

struct MatchCase {
    const char* name;
    Gesture gesture;
    std::array<float, 5> values;  // thumb, index, middle, ring, pinky
    HandContact contact;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class GestureMatch : public ::testing::TestWithParam<MatchCase> {};

// Tests one gesture at a time, so a hand may match here and still be reported as another gesture
// by observed_gesture.
TEST_P(GestureMatch, FollowsThePatternWithInclusiveBounds) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(gesture_matches(fingers_of(c.values), c.gesture, c.contact), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GestureMatch,
    ::testing::Values(
        MatchCase{"thumb_at_bounds", Gesture::thumb, {0.7f, 0.3f, 0.3f, 0.3f, 0.3f}, unobserved, true},
        MatchCase{"thumb_thumb_0_69", Gesture::thumb, {0.69f, 0.0f, 0.0f, 0.0f, 0.0f}, unobserved, false},
        MatchCase{"thumb_index_0_31", Gesture::thumb, {1.0f, 0.31f, 0.0f, 0.0f, 0.0f}, unobserved, false},
        MatchCase{"thumb_pinky_0_31", Gesture::thumb, {1.0f, 0.0f, 0.0f, 0.0f, 0.31f}, unobserved, false},
        MatchCase{"v_at_bounds", Gesture::v, {0.55f, 0.7f, 0.7f, 0.4f, 0.4f}, unobserved, true},
        MatchCase{"v_thumb_0_56", Gesture::v, {0.56f, 1.0f, 1.0f, 0.0f, 0.0f}, unobserved, false},
        MatchCase{"v_middle_0_69", Gesture::v, {0.0f, 1.0f, 0.69f, 0.0f, 0.0f}, unobserved, false},
        MatchCase{"v_ring_0_41", Gesture::v, {0.0f, 1.0f, 1.0f, 0.41f, 0.0f}, unobserved, false},
        MatchCase{"v_pinky_0_41", Gesture::v, {0.0f, 1.0f, 1.0f, 0.0f, 0.41f}, unobserved, false},
        MatchCase{"ok_at_bounds", Gesture::ok, {0.0f, 0.0f, 0.7f, 0.7f, 0.7f}, {0.25f, 0.6f}, true},
        MatchCase{"ok_thumb_and_index_any", Gesture::ok, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 1.0f}, true},
        MatchCase{"ok_ratio_0_26", Gesture::ok, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {0.26f, 1.0f}, false},
        MatchCase{"ok_negative_ratio", Gesture::ok, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {-0.01f, 1.0f}, false},
        MatchCase{"ok_contact_0_59", Gesture::ok, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {0.1f, 0.59f}, false},
        MatchCase{"ok_contact_unobserved", Gesture::ok, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, unobserved, false},
        MatchCase{"ok_ring_0_69", Gesture::ok, {1.0f, 1.0f, 1.0f, 0.69f, 1.0f}, touching, false},
        MatchCase{"open_palm_at_bounds", Gesture::open_palm, {0.7f, 0.7f, 0.7f, 0.7f, 0.7f}, unobserved, true},
        MatchCase{"open_palm_ring_0_69", Gesture::open_palm, {1.0f, 1.0f, 1.0f, 0.69f, 1.0f}, unobserved, false},
        MatchCase{"open_palm_ignores_contact", Gesture::open_palm, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, touching, true},
        MatchCase{"fist_at_bounds", Gesture::fist, {0.3f, 0.3f, 0.3f, 0.3f, 0.3f}, unobserved, true},
        MatchCase{"fist_thumb_0_31", Gesture::fist, {0.31f, 0.0f, 0.0f, 0.0f, 0.0f}, unobserved, false},
        MatchCase{"none_never", Gesture::none, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, touching, false},
        MatchCase{"unknown_value", static_cast<Gesture>(6), {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, touching, false}),
    [](const ::testing::TestParamInfo<MatchCase>& param) { return std::string(param.param.name); });

// Each finger's test at its exact bound: the pattern matches with every finger on its bound and
// stops matching once any tested finger moves the smallest step past it.
enum class Bound { at_least, at_most, any };

// `bounds` must itself be a matching hand, and `tests` says in which direction each finger may
// leave its bound.
struct BoundCase {
    const char* name;
    Gesture gesture;
    std::array<float, 5> bounds;
    std::array<Bound, 5> tests;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class GestureBounds : public ::testing::TestWithParam<BoundCase> {};

// Finds errors smaller than the 0.01 steps of the match table, such as a strict comparison in
// place of an inclusive one.
TEST_P(GestureBounds, EveryFingerIsTestedAgainstItsOwnBound) {
    const BoundCase& c = GetParam();
    // The ratio is on the limit of `ok` as well, so that bound is covered by the first assertion.
    const HandContact contact{0.25f, 1.0f};
    // Without a match at the start, the mismatches expected in the loop would prove nothing.
    ASSERT_TRUE(gesture_matches(fingers_of(c.bounds), c.gesture, contact));
    for (std::size_t f = 0; f < 5; ++f) {
        // A fresh copy for each finger, so only one value differs from the matching hand.
        std::array<float, 5> values = c.bounds;
        switch (c.tests[f]) {
            // The next float towards 0 is the largest value below the bound; no float lies between
            // them.
            case Bound::at_least: values[f] = std::nextafter(values[f], 0.0f); break;
            case Bound::at_most: values[f] = std::nextafter(values[f], 1.0f); break;
            // An untested finger jumps to the far end of the range instead, so for `ok` a thumb at
            // 0 becomes 1 and the pattern must still match.
            case Bound::any: values[f] = values[f] < 0.5f ? 1.0f : 0.0f; break;
        }
        // The match may survive only when the moved finger is one the gesture ignores.
        EXPECT_EQ(gesture_matches(fingers_of(values), c.gesture, contact), c.tests[f] == Bound::any) << "finger " << f;
    }
    // Only "ok" looks at the contact ratio.
    const HandContact apart{std::nextafter(0.25f, 1.0f), 1.0f};
    EXPECT_EQ(gesture_matches(fingers_of(c.bounds), c.gesture, apart), c.gesture != Gesture::ok);
}

// One-word names let each row of bounds line up with its row of tests.
constexpr Bound ge = Bound::at_least;
constexpr Bound le = Bound::at_most;
constexpr Bound any = Bound::any;

INSTANTIATE_TEST_SUITE_P(
    Cases, GestureBounds,
    ::testing::Values(BoundCase{"thumb", Gesture::thumb, {0.7f, 0.3f, 0.3f, 0.3f, 0.3f}, {ge, le, le, le, le}},
                      BoundCase{"v", Gesture::v, {0.55f, 0.7f, 0.7f, 0.4f, 0.4f}, {le, ge, ge, le, le}},
                      BoundCase{"ok", Gesture::ok, {0.0f, 0.0f, 0.7f, 0.7f, 0.7f}, {any, any, ge, ge, ge}},
                      BoundCase{"open_palm", Gesture::open_palm, {0.7f, 0.7f, 0.7f, 0.7f, 0.7f}, {ge, ge, ge, ge, ge}},
                      BoundCase{"fist", Gesture::fist, {0.3f, 0.3f, 0.3f, 0.3f, 0.3f}, {le, le, le, le, le}}),
    [](const ::testing::TestParamInfo<BoundCase>& param) { return std::string(param.param.name); });

// Holds two expectations for the same hand, because `ok` also depends on the contact and can be
// unknown while open_palm is known.
struct KnownCase {
    const char* name;
    HandFingers fingers;
    HandContact contact;
    bool known_open_palm;
    bool known_ok;
};

void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

class GestureKnown : public ::testing::TestWithParam<KnownCase> {};

TEST_P(GestureKnown, NeedsUsableFingersAndForOkAUsableContact) {
    const KnownCase& c = GetParam();
    EXPECT_EQ(gesture_observations_known(c.fingers, Gesture::open_palm, c.contact), c.known_open_palm);
    // Gesture::none needs the same finger observations as open_palm and, like it, no contact.
    EXPECT_EQ(gesture_observations_known(c.fingers, Gesture::none, c.contact), c.known_open_palm);
    EXPECT_EQ(gesture_observations_known(c.fingers, Gesture::ok, c.contact), c.known_ok);
    // Nothing can match what cannot be judged.
    if (!c.known_open_palm) {
        // Guarded by the finger result, not by known_ok: with good fingers and no contact, a flat
        // hand can still be reported as open_palm.
        EXPECT_EQ(observed_gesture(c.fingers, c.contact), Gesture::none);
    }
}

// Works on its own copy, so the shared `open` hand stays unchanged between rows.
HandFingers with(HandFingers f, std::size_t finger, FingerObservation o) {
    f[finger] = o;
    return f;
}

const HandFingers open = fingers_of({1.0f, 1.0f, 1.0f, 1.0f, 1.0f});

// A usable finger has a confidence from 0.6 to 1 and a value from 0 to 1, and one bad finger makes
// the whole hand unknown. NaN has its own rows because comparisons with it are false, so a check
// written as "below 0 or above 1" would let it through. The contact ratio has no such upper limit:
// 50 is a known contact that is merely too far apart for `ok`.
INSTANTIATE_TEST_SUITE_P(
    Cases, GestureKnown,
    ::testing::Values(
        KnownCase{"all_observed", open, touching, true, true},
        KnownCase{"confidence_0_6", fingers_of({1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0.6f), {0.0f, 0.6f}, true, true},
        KnownCase{"one_confidence_0_59", with(open, 2, {1.0f, 0.59f}), touching, false, false},
        KnownCase{"one_unobserved", with(open, 4, {0.0f, 0.0f}), touching, false, false},
        KnownCase{"confidence_above_1", with(open, 0, {1.0f, 1.01f}), touching, false, false},
        KnownCase{"value_above_1", with(open, 1, {1.01f, 1.0f}), touching, false, false},
        KnownCase{"value_negative", with(open, 1, {-0.01f, 1.0f}), touching, false, false},
        KnownCase{"value_nan", with(open, 3, {std::nanf(""), 1.0f}), touching, false, false},
        KnownCase{"contact_unobserved", open, unobserved, true, false},
        KnownCase{"contact_ratio_nan", open, {std::nanf(""), 1.0f}, true, false},
        KnownCase{"contact_ratio_negative", open, {-0.1f, 1.0f}, true, false},
        KnownCase{"contact_ratio_large", open, {50.0f, 1.0f}, true, true}),
    [](const ::testing::TestParamInfo<KnownCase>& param) { return std::string(param.param.name); });

struct ObservedCase {
    const char* name;
    std::array<float, 5> values;
    HandContact contact;
    Gesture observed;
};

void PrintTo(const ObservedCase& c, std::ostream* os) { *os << c.name; }

class ObservedGesture : public ::testing::TestWithParam<ObservedCase> {};

// Covers the order of the checks, which matters because some hands satisfy more than one pattern.
TEST_P(ObservedGesture, TakesTheFirstMatchInFixedOrder) {
    EXPECT_EQ(observed_gesture(fingers_of(GetParam().values), GetParam().contact), GetParam().observed);
}

// Five fingers at 0.7 with touching tips fit both `ok` and open_palm, and `ok` has to win. The
// same hand falls back to open_palm when the contact is unobserved, as do fully extended fingers
// at a ratio of 1.5. Half-way fingers are well observed yet fit no pattern, so the result is
// Gesture::none, the same value that unusable fingers give.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObservedGesture,
    ::testing::Values(
        ObservedCase{"ok_before_open_palm", {0.7f, 0.7f, 0.7f, 0.7f, 0.7f}, touching, Gesture::ok},
        ObservedCase{"open_palm_without_contact", {0.7f, 0.7f, 0.7f, 0.7f, 0.7f}, unobserved, Gesture::open_palm},
        ObservedCase{"open_palm_tips_apart", {1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, {1.5f, 1.0f}, Gesture::open_palm},
        ObservedCase{"thumb", {1.0f, 0.0f, 0.1f, 0.2f, 0.3f}, touching, Gesture::thumb},
        ObservedCase{"v", {0.2f, 0.9f, 0.8f, 0.1f, 0.0f}, unobserved, Gesture::v},
        ObservedCase{"fist", {0.0f, 0.1f, 0.2f, 0.3f, 0.0f}, touching, Gesture::fist},
        ObservedCase{"all_half_way", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, touching, Gesture::none}),
    [](const ::testing::TestParamInfo<ObservedCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orv
