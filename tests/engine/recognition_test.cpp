#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "builders.hpp"
#include "engine/engine.hpp"
#include "support/engine_internals.hpp"

namespace orv {
namespace {

using namespace orv::testing;
using Fired = std::vector<std::size_t>;

constexpr Cell high_left{7, 1, 2, 2};   // above the left shoulder
constexpr Cell high_right{0, 1, 2, 2};  // above the right shoulder
constexpr Vec2 rest_left{7.6f, 10.0f};
constexpr Vec2 rest_right{1.4f, 10.0f};

Motion raise_left(StepMode mode = StepMode::visited, std::int32_t hold_ms = 0) {
    return make_input("raise", {make_step("up", {zone("up", left_wrist, high_left)}, mode, hold_ms)});
}

class Recognition : public Scenario {};

TEST_F(Recognition, EnteringTheRegionStartsAndCompletesTheInputInOneFrame) {
    start(raise_left());
    EXPECT_EQ(tick(), Fired{});
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{0});
    EXPECT_TRUE(engine->active(0));
    EXPECT_EQ(ticks(10), 0u);  // held: no repeat, still active
    EXPECT_TRUE(engine->active(0));
    scene.place(left_wrist, rest_left);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_FALSE(engine->active(0));
    scene.place(left_wrist, 8.5f, 2.5f);
    EXPECT_EQ(tick(), Fired{0});  // released by leaving, so a new attempt completes
}

struct HoldCase {
    std::string name;
    StepMode mode;
    int leave_after;  // frames after the first reach at which the wrist steps out for one frame; 0 never
    int event_frame;  // frame (counted from the first reach, 0) of the event; -1 none within 20 frames
};

class StepHold : public Recognition, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(StepHold, EventAtTheFirstFrameAfterTheHold) {
    const HoldCase& c = GetParam();
    start(raise_left(c.mode, 300));
    int event_frame = -1;
    for (int frame = 0; frame <= 20 && event_frame < 0; ++frame) {
        scene.place(left_wrist, frame == c.leave_after && frame > 0 ? rest_left : Vec2{7.5f, 1.5f});
        if (!tick().empty()) event_frame = frame;
    }
    EXPECT_EQ(event_frame, c.event_frame);
}

INSTANTIATE_TEST_SUITE_P(Cases, StepHold,
                         ::testing::Values(HoldCase{"Simultaneous", StepMode::simultaneous, 0, 10},
                                           // 10 frames of 33 ms: the first at least 300 ms after the reach
                                           HoldCase{"SimultaneousLeavingResets", StepMode::simultaneous, 4, 15},
                                           HoldCase{"VisitedLeavingKeepsTheHold", StepMode::visited, 4, 10}),
                         [](const auto& param) { return param.param.name; });

Motion both_wrists(StepMode mode) {
    return make_input("both", {make_step("s", {zone("a", left_wrist, high_left), zone("b", right_wrist, high_right)}, mode)});
}

TEST_F(Recognition, VisitedRemembersGroupsReachedEarlier) {
    start(both_wrists(StepMode::visited));
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    scene.place(left_wrist, rest_left).place(right_wrist, 1.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{0});
}

TEST_F(Recognition, SimultaneousNeedsEveryGroupInTheSameFrame) {
    start(both_wrists(StepMode::simultaneous));
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    scene.place(left_wrist, rest_left).place(right_wrist, 1.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(candidate().status[0], ConstraintStatus::none);
    EXPECT_EQ(candidate().status[1], ConstraintStatus::satisfied);
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{0});
}

// One lane of the left wrist: order 1 on the right of the body, order 2 above the left shoulder.
Motion lane(std::vector<SpatialConstraint> extra = {}) {
    std::vector<SpatialConstraint> list{ordered_zone("second", left_wrist, high_left, 2),
                                        ordered_zone("first", left_wrist, {3, 1, 2, 2}, 1)};
    for (auto& k : extra) list.push_back(k);
    return make_input("lane", {make_step("s", list, StepMode::ordered)});
}

TEST_F(Recognition, OrderedLaneInOrderCompletes) {
    start(lane());
    scene.place(left_wrist, 4.0f, 2.0f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(candidate().status[1], ConstraintStatus::satisfied);
    scene.place(left_wrist, 7.5f, 2.0f);
    EXPECT_EQ(tick(), Fired{0});
}

TEST_F(Recognition, OrderedLaneOutOfOrderWaitsForTheFirstGroup) {
    start(lane());
    scene.place(left_wrist, 7.5f, 2.0f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_TRUE(candidate().engaged);
    EXPECT_EQ(candidate().status[0], ConstraintStatus::none);
    scene.place(left_wrist, 4.0f, 2.0f);
    EXPECT_EQ(tick(), Fired{});
    scene.place(left_wrist, 7.5f, 2.0f);
    EXPECT_EQ(tick(), Fired{0});
}

TEST_F(Recognition, OrderedSwipeThroughBothGroupsInOneFrame) {
    start(lane());
    scene.place(left_wrist, 2.5f, 2.0f);  // outside both; the attempt has not started
    EXPECT_EQ(tick(), Fired{});
    // The attempt must be running before the swipe: the swipe is a second step.
    Motion swipe = make_input("swipe", {make_step("start", {zone("start", left_wrist, {2, 1, 1, 2})}),
                                        make_step("s",
                                                  {ordered_zone("second", left_wrist, {6, 1, 1, 2}, 2),
                                                   ordered_zone("first", left_wrist, {4, 1, 1, 2}, 1)},
                                                  StepMode::ordered)});
    start(swipe);
    scene.place(left_wrist, 2.5f, 2.0f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(candidate().step, 1u);
    scene.place(left_wrist, 4.9f, 2.0f);  // move within the jump limit before the swipe
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(candidate().status[2], ConstraintStatus::satisfied);
    scene.place(left_wrist, 6.5f, 2.0f);
    EXPECT_EQ(tick(), Fired{0});
}

TEST_F(Recognition, CrossingARegionWithinOneFrameCounts) {
    start(make_input("swipe", {make_step("start", {zone("start", left_wrist, {7, 1, 1, 2})}),
                               make_step("column", {zone("column", left_wrist, {5, 0, 1, 6})})}));
    scene.place(left_wrist, 7.5f, 2.0f);
    EXPECT_EQ(tick(), Fired{});
    scene.place(left_wrist, 5.5f, 2.0f);  // through column 6 without a frame inside it
    EXPECT_EQ(tick(), Fired{0});
}

struct CrossingCase {
    std::string name;
    StepMode mode;
    float from;
    float to;
    std::int64_t gap;
    bool fires;
};

class SwipeCrossing : public Recognition, public ::testing::WithParamInterface<CrossingCase> {};

TEST_P(SwipeCrossing, CountsOnlyForFreshModestMovesOutsideSimultaneous) {
    const CrossingCase& c = GetParam();
    start(make_input("swipe", {make_step("start", {zone("start", right_wrist, high_right)}),
                               make_step("column", {zone("column", left_wrist, {6, 0, 1, 6})}, c.mode)}));
    scene.place(right_wrist, 1.0f, 2.0f).place(left_wrist, c.from, 2.0f);
    EXPECT_EQ(tick(), Fired{});
    ASSERT_EQ(candidate().step, 1u);
    scene.place(left_wrist, c.to, 2.0f);
    EXPECT_EQ(tick(c.gap).size(), c.fires ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwipeCrossing,
                         ::testing::Values(CrossingCase{"Visited", StepMode::visited, 7.5f, 5.5f, 33, true},
                                           CrossingCase{"Ordered", StepMode::ordered, 7.5f, 5.5f, 33, true},
                                           CrossingCase{"Simultaneous", StepMode::simultaneous, 7.5f, 5.5f, 33, false},
                                           CrossingCase{"JumpBeyondLimit", StepMode::visited, 8.5f, 5.6f, 33, false},
                                           CrossingCase{"Gap180", StepMode::visited, 7.5f, 5.5f, 180, true},
                                           CrossingCase{"Gap181", StepMode::visited, 7.5f, 5.5f, 181, false}),
                         [](const auto& param) { return param.param.name; });

TEST_F(Recognition, AlternativesAreSatisfiedByEitherRegion) {
    const Motion m = make_input("alt", {make_step("s",
                                                  {ordered_zone("r1", left_wrist, high_left, 1),
                                                   ordered_zone("r2", left_wrist, {3, 1, 2, 2}, 1)},
                                                  StepMode::ordered)});
    start(m);
    scene.place(left_wrist, 4.0f, 2.0f);
    EXPECT_EQ(tick(), Fired{0});
    EXPECT_EQ(candidate().status[0], ConstraintStatus::none);
    EXPECT_EQ(candidate().status[1], ConstraintStatus::satisfied);
}

TEST_F(Recognition, ToleranceRegionSatisfiesItsTarget) {
    start(make_input("tol", {make_step("s", {zone("main", left_wrist, {7, 1, 1, 1}),
                                             tolerance("wide", left_wrist, {7, 1, 2, 2}, "main")})}));
    scene.place(left_wrist, 8.5f, 2.5f);
    EXPECT_EQ(tick(), Fired{0});
    EXPECT_EQ(candidate().status[0], ConstraintStatus::satisfied);
    EXPECT_EQ(candidate().status[1], ConstraintStatus::satisfied);
}

TEST_F(Recognition, ForbiddenRegionAbortsUntilRelease) {
    start(make_input("f", {make_step("s", {zone("up", left_wrist, high_left),
                                           zone("no", right_wrist, high_right, ConstraintType::forbidden)})}));
    scene.place(right_wrist, 1.0f, 2.0f).place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_TRUE(candidate().awaiting_release);
    EXPECT_EQ(candidate().status[1], ConstraintStatus::violated);
    scene.place(right_wrist, rest_right);
    EXPECT_EQ(ticks(3), 0u);  // still in the start region: no new attempt
    scene.place(left_wrist, rest_left);
    EXPECT_EQ(tick(), Fired{});
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{0});
}

TEST_F(Recognition, GlobalForbiddenRegionAbortsEveryStep) {
    start(make_input("g", {make_step("s", {zone("up", left_wrist, high_left)})},
                     {zone("no", nose, {0, -9, 9, 8}, ConstraintType::forbidden)}));
    scene.place(nose, 4.5f, -2.0f);  // head raised into the forbidden band
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(candidate().status[0], ConstraintStatus::violated);
}

TEST_F(Recognition, InvisibleHighLandmarkAbortsTheAttempt) {
    start(both_wrists(StepMode::visited));
    scene.place(left_wrist, 7.5f, 1.5f).hide(right_wrist);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(candidate().status[1], ConstraintStatus::not_visible);
    EXPECT_TRUE(candidate().awaiting_release);
    scene.place(right_wrist, 1.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});  // still waiting for release: the left wrist never left
}

struct DurationCase {
    std::string name;
    int frames;  // between the start of the attempt and reaching the last step
    bool fires;
    std::int32_t max_duration_ms = 2000;
};

class MaxDuration : public Recognition, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(MaxDuration, LongAttemptsAbort) {
    Motion m = make_input("slow", {make_step("a", {zone("a", left_wrist, high_left)}),
                                   make_step("b", {zone("b", right_wrist, high_right)})});
    m.max_duration_ms = GetParam().max_duration_ms;
    start(m);
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(ticks(GetParam().frames - 1), 0u);
    scene.place(right_wrist, 1.5f, 1.5f);
    EXPECT_EQ(tick().size(), GetParam().fires ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MaxDuration,
                         ::testing::Values(DurationCase{"At1980ms", 60, true}, DurationCase{"At2013ms", 61, false},
                                           // 60 frames of 33 ms: completing exactly at the limit still fires.
                                           DurationCase{"ExactlyAtTheLimit", 60, true, 1980},
                                           DurationCase{"OneMsPastTheLimit", 60, false, 1979}),
                         [](const auto& param) { return param.param.name; });

TEST_F(Recognition, CooldownFreezesBothSides) {
    Motion m = raise_left();
    m.cooldown_ms = 1000;
    m.mirror = true;
    start(m);
    scene.place(left_wrist, 7.5f, 1.5f);
    ASSERT_EQ(tick(), Fired{0});
    const std::int64_t fired_at = scene.now();
    EXPECT_EQ(candidate(0, 0).cooldown_until_ms, fired_at + 1000);
    EXPECT_EQ(candidate(0, 1).cooldown_until_ms, fired_at + 1000);
    scene.place(left_wrist, rest_left);
    EXPECT_EQ(tick(), Fired{});
    scene.place(right_wrist, 1.5f, 1.5f);  // the mirrored pose, during the cooldown
    scene.place(left_wrist, 7.5f, 1.5f);
    while (scene.now() + 33 < fired_at + 1000) EXPECT_EQ(tick(), Fired{});
    // Cooldown over, but both sides wait for release: the pose is still held.
    EXPECT_EQ(ticks(3), 0u);
    scene.place(left_wrist, rest_left).place(right_wrist, rest_right);
    EXPECT_EQ(tick(), Fired{});
    scene.place(right_wrist, 1.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{0});
}

// The cooldown ends exactly cooldown_ms after the event: a frame at that moment is judged again (here it
// releases the pose), so the input can fire on the very next frame.
TEST_F(Recognition, CooldownEndsExactlyCooldownAfterTheEvent) {
    Motion m = raise_left();
    m.cooldown_ms = 99;
    start(m);
    scene.place(left_wrist, 7.5f, 1.5f);
    ASSERT_EQ(tick(), Fired{0});
    scene.place(left_wrist, rest_left);
    EXPECT_EQ(ticks(3), 0u);  // the third frame is exactly 99 ms after the event
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(1), Fired{0});
}

TEST_F(Recognition, CooldownNearTheEndOfTimeSaturates) {
    scene::SceneSetup setup;
    setup.start_ms = std::numeric_limits<std::int64_t>::max() - 3000;
    scene = scene::Scene(setup);
    Motion m = raise_left();
    m.cooldown_ms = 10000;
    start(m);
    scene.place(left_wrist, 7.5f, 1.5f);
    ASSERT_EQ(tick(), Fired{0});
    EXPECT_EQ(candidate().cooldown_until_ms, std::numeric_limits<std::int64_t>::max());
    scene.place(left_wrist, rest_left);
    EXPECT_EQ(ticks(5), 0u);
}

struct GapCase {
    std::string name;
    bool passive;
    std::int64_t gap;
    bool fires;
};

class FrameGap : public Recognition, public ::testing::WithParamInterface<GapCase> {};

// An interaction held for 800 ms across one frame gap; the non-passive variant also requires a region.
TEST_P(FrameGap, PassiveInputsTolerateLongerGaps) {
    const GapCase& c = GetParam();
    std::vector<SpatialConstraint> list{interaction("grab", left_wrist, high_left, HandSide::left, Gesture::fist, 800)};
    if (!c.passive) list.push_back(zone("up", right_wrist, {0, 1, 2, 10}));
    start(make_input("gap", {make_step("s", list)}));
    ASSERT_EQ(candidate().passive, c.passive);
    scene.place(left_wrist, 7.5f, 1.5f).show_hand(HandSide::left, Gesture::fist);
    scene.place(right_wrist, 1.0f, 3.0f);
    EXPECT_EQ(tick(), Fired{});
    std::size_t events = tick(c.gap).size();
    for (int i = 0; i < 30 && events == 0; ++i) events += tick().size();
    EXPECT_EQ(events, c.fires ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameGap,
                         ::testing::Values(GapCase{"Passive200", true, 200, true},
                                           GapCase{"Passive500", true, 500, true},
                                           GapCase{"Passive501", true, 501, false},
                                           GapCase{"Active180", false, 180, true},
                                           GapCase{"Active200", false, 200, false}),
                         [](const auto& param) { return param.param.name; });

TEST_F(Recognition, MirroredPoseCompletesThroughTheSecondCandidate) {
    Motion m = raise_left();
    m.mirror = true;
    start(m);
    scene.place(right_wrist, 1.5f, 1.5f);  // reflected: the left wrist's region
    EXPECT_EQ(tick(), Fired{0});
    EXPECT_FALSE(candidate(0, 0).active);
    EXPECT_TRUE(candidate(0, 1).active);
    EXPECT_TRUE(engine->active(0));
}

// The right wrist passes through the mirrored column (x from 6 to 7, reflected) between two frames without
// a frame inside it, and the input completes on the mirrored side.
TEST_F(Recognition, MirroredCrossingWithinOneFrameCounts) {
    Motion m = make_input("swipe", {make_step("start", {zone("start", left_wrist, {7, 1, 1, 2})}),
                                    make_step("column", {zone("column", left_wrist, {6, 0, 1, 6})})});
    m.mirror = true;
    start(m);
    scene.place(right_wrist, 9.0f - 7.5f, 2.0f);
    EXPECT_EQ(tick(), Fired{});
    ASSERT_EQ(candidate(0, 1).step, 1u);
    scene.place(right_wrist, 9.0f - 5.5f, 2.0f);
    EXPECT_EQ(tick(), Fired{0});
    EXPECT_TRUE(candidate(0, 1).active || candidate(0, 1).awaiting_release);
    EXPECT_EQ(candidate(0, 0).step, 0u);
}

TEST_F(Recognition, MirrorIgnoredWhenNotAsked) {
    start(raise_left());
    scene.place(right_wrist, 1.5f, 1.5f);
    EXPECT_EQ(ticks(3), 0u);
}

TEST_F(Recognition, BothSidesCompletingGiveOneEvent) {
    Motion m = raise_left();
    m.mirror = true;
    start(m);
    scene.place(right_wrist, 1.5f, 1.5f).place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{0});
    EXPECT_TRUE(candidate(0, 0).active);
    EXPECT_TRUE(candidate(0, 1).awaiting_release);  // told to wait by the side that completed
    EXPECT_EQ(ticks(5), 0u);
}

TEST_F(Recognition, TwoInputsInOneFrameReportInInputOrder) {
    Configuration config;
    config.inputs = {make_input("b", {make_step("s", {zone("r", right_wrist, high_right)})}), raise_left()};
    start(config);
    scene.place(left_wrist, 7.5f, 1.5f).place(right_wrist, 1.5f, 1.5f);
    EXPECT_EQ(tick(), (Fired{0, 1}));
}

TEST_F(Recognition, TriggerCompletesTheInputAtOnce) {
    start(make_input("t", {make_step("s", {zone("hold", left_wrist, high_left),
                                           zone("tap", right_wrist, {2, 0, 1, 6}, ConstraintType::trigger)}),
                           make_step("never", {zone("never", nose, {0, 17, 1, 1})})}));
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(ticks(12), 0u);  // the required region alone never advances a trigger step
    EXPECT_EQ(candidate().step, 0u);
    scene.place(right_wrist, 0.5f, 2.0f);
    EXPECT_EQ(tick(), Fired{});
    scene.place(right_wrist, 2.6f, 2.0f);  // passes into column 2
    EXPECT_EQ(tick(), Fired{0});
    EXPECT_EQ(candidate().status[1], ConstraintStatus::fired);
    EXPECT_TRUE(engine->active(0));  // the trigger region is still occupied
    scene.place(right_wrist, 3.5f, 2.0f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_FALSE(engine->active(0));
}

TEST_F(Recognition, InteractionIsHeldForItsTime) {
    start(make_input("grab", {make_step("s", {interaction("grab", left_wrist, high_left, HandSide::left,
                                                          Gesture::fist, 800)})}));
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(candidate().status[0], ConstraintStatus::gesture_unknown);  // no hand seen
    scene.show_hand(HandSide::left, Gesture::open_palm);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(candidate().status[0], ConstraintStatus::gesture_mismatch);
    scene.show_hand(HandSide::left, Gesture::fist);
    EXPECT_EQ(tick(), Fired{});
    const std::int64_t first = scene.now();
    EXPECT_EQ(candidate().status[0], ConstraintStatus::holding);
    EXPECT_EQ(candidate().hold_progress[0], 0);
    while (scene.now() + 33 < first + 800) {
        EXPECT_EQ(tick(), Fired{});
        EXPECT_EQ(candidate().status[0], ConstraintStatus::holding);
        EXPECT_EQ(candidate().hold_progress[0], scene.now() - first);
    }
    EXPECT_EQ(tick(), Fired{0});
    EXPECT_EQ(candidate().status[0], ConstraintStatus::fired);
    EXPECT_EQ(candidate().hold_progress[0], 800);
    EXPECT_TRUE(engine->active(0));
    scene.show_hand(HandSide::left, Gesture::open_palm);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_FALSE(engine->active(0));
}

TEST_F(Recognition, InteractionHoldStartsOverWhenTheGestureDrops) {
    start(make_input("grab", {make_step("s", {interaction("grab", left_wrist, high_left, HandSide::left,
                                                          Gesture::fist, 300)})}));
    scene.place(left_wrist, 7.5f, 1.5f).show_hand(HandSide::left, Gesture::fist);
    EXPECT_EQ(ticks(5), 0u);  // 132 ms
    scene.show_hand(HandSide::left, Gesture::open_palm);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(candidate().hold_progress[0], 0);
    scene.show_hand(HandSide::left, Gesture::fist);
    EXPECT_EQ(ticks(10), 0u);  // 297 ms into the new hold
    EXPECT_EQ(tick(), Fired{0});
}

TEST_F(Recognition, InteractionOfTheRightHandIsReadFromTheLeftForTheMirror) {
    Motion m = make_input("grab", {make_step("s", {interaction("grab", left_wrist, high_left, HandSide::left,
                                                               Gesture::fist, 0)})});
    m.mirror = true;
    start(m);
    scene.place(right_wrist, 1.5f, 1.5f).show_hand(HandSide::right, Gesture::fist);
    EXPECT_EQ(tick(), Fired{0});
    EXPECT_EQ(candidate(0, 1).status[0], ConstraintStatus::fired);
}

TEST_F(Recognition, FingersMustBeStableBeforeAnAttemptStarts) {
    Motion m = raise_left();
    m.fingers = {finger(HandSide::left, Finger::index, FingerPose::extended, 100)};
    start(m);
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(ticks(3), 0u);
    scene.observe(HandSide::left, Finger::index, 0.7f);
    const std::int64_t first = scene.now() + 33;
    int frames = 0;
    while (tick().empty() && frames < 20) ++frames;
    EXPECT_EQ(scene.now() - first, 132);  // the first frame at least 100 ms after the pose appeared
}

// A finger pose held for exactly stable_ms is stable on that frame.
TEST_F(Recognition, FingersHeldExactlyTheirStableTimeAreStable) {
    Motion m = raise_left();
    m.fingers = {finger(HandSide::left, Finger::index, FingerPose::extended, 99)};
    start(m);
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    scene.observe(HandSide::left, Finger::index, 1.0f);
    EXPECT_EQ(tick(), Fired{});  // the pose is seen from here
    EXPECT_EQ(ticks(2), 0u);     // 66 ms
    EXPECT_EQ(tick(), Fired{0});  // 99 ms
}

struct GraceCase {
    std::string name;
    std::int64_t back_after;  // ms from the last stable frame to the frame the finger is seen again
    bool fires;
};

class FingerGrace : public Recognition, public ::testing::WithParamInterface<GraceCase> {};

// The finger drops out for one frame; when it is back, only grace can carry it (it is not yet stable again).
TEST_P(FingerGrace, ShortDropoutsKeepTheAttempt) {
    Motion m = make_input("g", {make_step("a", {zone("a", left_wrist, high_left)}),
                                make_step("b", {zone("b", right_wrist, high_right)})});
    m.fingers = {finger(HandSide::left, Finger::index, FingerPose::extended, 100, 150)};
    start(m);
    scene.observe(HandSide::left, Finger::index, 1.0f);
    EXPECT_EQ(ticks(5), 0u);
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    ASSERT_EQ(candidate().step, 1u);
    scene.observe(HandSide::left, Finger::index, 0.5f);
    EXPECT_EQ(tick(75), Fired{});
    scene.observe(HandSide::left, Finger::index, 1.0f).place(right_wrist, 1.5f, 1.5f);
    EXPECT_EQ(tick(GetParam().back_after - 75).size(), GetParam().fires ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FingerGrace,
                         ::testing::Values(GraceCase{"Back150", 150, true}, GraceCase{"Back151", 151, false}),
                         [](const auto& param) { return param.param.name; });

TEST_F(Recognition, GraceNeverStartsAnAttempt) {
    Motion m = raise_left();
    m.fingers = {finger(HandSide::left, Finger::index, FingerPose::extended, 100, 300)};
    start(m);
    scene.observe(HandSide::left, Finger::index, 1.0f);
    EXPECT_EQ(ticks(5), 0u);
    scene.observe(HandSide::left, Finger::index, 0.0f).place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_FALSE(candidate().engaged);
}

struct ObservationCase {
    std::string name;
    FingerPose pose;
    float value;
    float confidence;
    bool matches;
};

class FingerObservationMatch : public Recognition, public ::testing::WithParamInterface<ObservationCase> {};

TEST_P(FingerObservationMatch, ThresholdsAreInclusive) {
    const ObservationCase& c = GetParam();
    Motion m = raise_left();
    m.fingers = {finger(HandSide::right, Finger::middle, c.pose, 50)};
    start(m);
    scene.observe(HandSide::right, Finger::middle, c.value, c.confidence).place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(ticks(4), c.matches ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FingerObservationMatch,
    ::testing::Values(ObservationCase{"Extended0_7", FingerPose::extended, 0.7f, 1.0f, true},
                      ObservationCase{"Extended0_69", FingerPose::extended, 0.69f, 1.0f, false},
                      ObservationCase{"Closed0_3", FingerPose::closed, 0.3f, 1.0f, true},
                      ObservationCase{"Closed0_31", FingerPose::closed, 0.31f, 1.0f, false},
                      ObservationCase{"HalfIsNeither", FingerPose::extended, 0.5f, 1.0f, false},
                      ObservationCase{"HalfIsNotClosed", FingerPose::closed, 0.5f, 1.0f, false},
                      ObservationCase{"Confidence0_59", FingerPose::extended, 1.0f, 0.59f, false},
                      ObservationCase{"Confidence0_6", FingerPose::extended, 1.0f, 0.6f, true},
                      ObservationCase{"ValueAbove1", FingerPose::extended, 1.01f, 1.0f, false},
                      ObservationCase{"ValueNaN", FingerPose::closed, std::numeric_limits<float>::quiet_NaN(), 1.0f, false}),
    [](const auto& param) { return param.param.name; });

TEST_F(Recognition, InputsOfOneGridAndSideShareAProjection) {
    Configuration config;
    for (const char* id : {"a", "b", "c"}) {
        Motion m = make_input(id, {make_step("s", {zone("k", left_wrist, high_left)})});
        m.space = CoordinateSpace::body;
        m.mirror = std::string(id) == "b";
        config.inputs.push_back(m);
    }
    start(config);
    tick();
    EXPECT_EQ(internals(*engine).projected, (std::array<bool, 4>{false, false, true, true}));
}

TEST_F(Recognition, ConstraintFingersLeaveTheGroupPending) {
    SpatialConstraint up = zone("up", left_wrist, high_left);
    up.fingers = {finger(HandSide::left, Finger::thumb, FingerPose::closed, 50)};
    start(make_input("f", {make_step("s", {up})}));
    scene.place(left_wrist, 7.5f, 1.5f);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(candidate().status[0], ConstraintStatus::fingers_pending);
    scene.observe(HandSide::left, Finger::thumb, 0.3f);
    EXPECT_EQ(ticks(2), 0u);  // 33 ms seen: not yet stable
    EXPECT_EQ(tick(), Fired{0});
}

TEST_F(Recognition, RestartKeepsTheCalibration) {
    start(raise_left());
    scene.place(left_wrist, 7.5f, 1.5f);
    ASSERT_EQ(tick(), Fired{0});
    engine->restart();
    EXPECT_FALSE(engine->active(0));
    EXPECT_TRUE(internals(*engine).events.empty());
    EXPECT_EQ(tick(), Fired{0});  // the pose is a fresh attempt at once
}

TEST_F(Recognition, RecalibrateMeasuresTheUserAgain) {
    start(raise_left());
    engine->recalibrate();
    scene.place(left_wrist, 7.5f, 1.5f);
    const std::int64_t from = scene.now() + 33;
    std::int64_t first_event = -1;
    for (int i = 0; i < 60 && first_event < 0; ++i) {
        if (!tick().empty()) first_event = scene.now();
    }
    EXPECT_GE(first_event - from, 1000);
}

TEST_F(Recognition, LosingTrackingClearsActivity) {
    start(raise_left());
    scene.place(left_wrist, 7.5f, 1.5f);
    ASSERT_EQ(tick(), Fired{0});
    scene.hide(11);
    EXPECT_EQ(tick(), Fired{});
    EXPECT_FALSE(engine->active(0));
    EXPECT_FALSE(internals(*engine).grid.valid);
    scene.place(11, 7.0f, 3.5f);
    EXPECT_EQ(ticks(3), 0u);  // the gap aborted nothing new; the pose still waits for release
}

// The end pose is judged every frame after completion: the step's forbidden region must stay visible
// and empty, and a tolerance region holds its target's group.
struct EndPoseCase {
    std::string name;
    int change;  // 0 nothing, 1 hide the forbidden landmark, 2 move it into the forbidden region,
                 // 3 move the wrist into the tolerance region, 4 move the wrist out of both regions
    bool active;
};

class EndPose : public Recognition, public ::testing::WithParamInterface<EndPoseCase> {};

TEST_P(EndPose, SustainTestDecidesActivity) {
    start(make_input("pose", {make_step("s", {zone("up", left_wrist, {7, 1, 1, 1}),
                                              tolerance("near", left_wrist, {7, 1, 2, 2}, "up"),
                                              zone("no", right_wrist, high_right, ConstraintType::forbidden)})}));
    scene.place(right_wrist, rest_right).place(left_wrist, 7.5f, 1.5f);
    ASSERT_EQ(tick(), Fired{0});
    ASSERT_TRUE(engine->active(0));
    switch (GetParam().change) {
        case 1: scene.hide(right_wrist); break;
        case 2: scene.place(right_wrist, 1.0f, 2.0f); break;
        case 3: scene.place(left_wrist, 8.5f, 2.5f); break;
        case 4: scene.place(left_wrist, rest_left); break;
        default: break;
    }
    EXPECT_EQ(tick(), Fired{});
    EXPECT_EQ(engine->active(0), GetParam().active);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndPose,
                         ::testing::Values(EndPoseCase{"Held", 0, true},
                                           EndPoseCase{"ForbiddenLandmarkHidden", 1, false},
                                           EndPoseCase{"ForbiddenRegionEntered", 2, false},
                                           EndPoseCase{"ToleranceRegionHolds", 3, true},
                                           EndPoseCase{"Left", 4, false}),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace orv
