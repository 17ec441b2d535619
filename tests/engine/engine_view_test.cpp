#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builders.hpp"
#include "engine/engine.hpp"
#include "engine/engine_view.hpp"
#include "support/engine_internals.hpp"

namespace orv {
namespace {

using namespace orv::testing;

constexpr Cell high_left{7, 1, 2, 2};  // above the left shoulder
constexpr Cell wide_left{9, 1, 2, 2};  // beside it, further out
constexpr Vec2 rest_left{7.6f, 10.0f};

class View : public Scenario {
protected:
    CandidateDetail detail;
    std::vector<std::uint32_t> constraints;

    CandidateDetail describe(std::size_t side = 0) {
        engine->describe_candidate(0, side, detail, constraints);
        return detail;
    }
};

TEST(ViewCalibration, ProgressGrowsWithTimeAndFramesAndIsWholeOnlyOnceCalibrated) {
    Configuration none;
    Engine engine(none);
    scene::Scene scene;
    float last = 0.0f;
    EXPECT_EQ(engine.grid_view().calibration_progress, 0.0f);
    EXPECT_EQ(engine.grid_view().timestamp_ms, -1);
    bool started = false;
    while (!engine.grid_view().live.calibrated) {
        scene.advance(33);
        engine.update(scene.frame(), scene.now());
        const GridView grid = engine.grid_view();
        EXPECT_EQ(grid.timestamp_ms, scene.now());
        EXPECT_EQ(grid.shoulders, ShoulderState::fitted);
        EXPECT_EQ(grid.calibration_started_now, !started);  // a still user: one run, begun with the first frame
        started = true;
        if (grid.live.calibrated) break;
        EXPECT_GE(grid.calibration_progress, last);
        EXPECT_LT(grid.calibration_progress, 1.0f);
        last = grid.calibration_progress;
        ASSERT_LT(scene.now(), 5000);
    }
    EXPECT_GT(last, 0.9f);
    EXPECT_EQ(engine.grid_view().calibration_progress, 1.0f);
    EXPECT_EQ(&engine.grid_view().live, &internals(engine).grid);
}

// Idle: the first step's regions; on a step: what it still waits on, with the step's hold time left;
// completed and held: active; left again: idle.
TEST_F(View, FollowsAnAttemptFromIdleThroughItsStepsToActive) {
    start(make_input("reach", {make_step("up", {zone("up", left_wrist, high_left)}),
                               make_step("out", {zone("out", left_wrist, wide_left)}, StepMode::visited, 200)}));
    EXPECT_EQ(describe().phase, CandidatePhase::idle);
    EXPECT_EQ(constraints, (std::vector<std::uint32_t>{0}));
    EXPECT_FALSE(engine->candidate_state(0, 0).engaged);

    scene.place(left_wrist, 8.0f, 2.0f);
    tick();
    const CandidateState on = engine->candidate_state(0, 0);
    EXPECT_TRUE(on.engaged);
    EXPECT_TRUE(on.started_now);
    EXPECT_EQ(on.step, 1u);
    EXPECT_EQ(on.step_count, 2u);
    EXPECT_EQ(describe().phase, CandidatePhase::step);
    EXPECT_EQ(constraints, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(detail.hold_left_ms, -1);  // not in the region yet

    scene.place(left_wrist, 10.0f, 2.0f);
    tick();
    EXPECT_FALSE(engine->candidate_state(0, 0).started_now);
    EXPECT_EQ(describe().phase, CandidatePhase::step);
    EXPECT_EQ(detail.hold_left_ms, 200);  // reached with this frame
    tick(100);
    EXPECT_EQ(describe().hold_left_ms, 100);
    tick(100);
    EXPECT_EQ(describe().phase, CandidatePhase::active);
    EXPECT_TRUE(constraints.empty());

    const ConstraintView out = engine->constraint_view(0, 0, 1);
    EXPECT_EQ(out.id, "out");
    EXPECT_EQ(out.landmark, left_wrist);
    EXPECT_EQ(out.cell.x, 9);
    EXPECT_FALSE(out.mirrored);

    scene.place(left_wrist, rest_left);
    tick();
    EXPECT_EQ(describe().phase, CandidatePhase::idle);
}

// A failed attempt tells why and on which constraint, and the side waits for its first regions to be left.
TEST_F(View, TellsHowAnAttemptEndedAndWhatMustBeLeft) {
    start(make_input("reach", {make_step("up", {zone("up", left_wrist, high_left)}),
                               make_step("out", {zone("out", left_wrist, wide_left),
                                                 zone("no", left_wrist, Cell{7, 3, 2, 2}, ConstraintType::forbidden)})}));
    scene.place(left_wrist, 8.0f, 2.0f);
    tick();
    scene.place(left_wrist, 8.0f, 4.0f);
    tick();
    scene.place(left_wrist, 8.0f, 2.0f);
    tick();
    const CandidateState failed = engine->candidate_state(0, 0);
    EXPECT_TRUE(failed.aborted);
    EXPECT_EQ(failed.ended, AttemptEnd::forbidden);
    EXPECT_EQ(engine->constraint_view(0, 0, failed.ended_at).id, "no");
    EXPECT_EQ(describe().phase, CandidatePhase::awaiting_release);
    EXPECT_EQ(constraints, (std::vector<std::uint32_t>{0}));  // the wrist is still in the first region
}

// A finger condition not yet held long enough: the view names it and how long it still needs, with the
// timer recognition reads.
TEST_F(View, NamesTheFingerConditionAndTheTimeItStillNeeds) {
    Motion motion = make_input("point", {make_step("up", {zone("up", left_wrist, high_left)})});
    motion.fingers = {finger(HandSide::left, Finger::index, FingerPose::extended, 300)};
    start(std::move(motion));
    scene.place(left_wrist, 8.0f, 2.0f);
    tick();
    describe();
    EXPECT_EQ(detail.phase, CandidatePhase::idle);
    EXPECT_TRUE(detail.fingers.waiting);
    EXPECT_EQ(detail.fingers.finger.finger, Finger::index);
    EXPECT_EQ(detail.fingers.left_ms, -1);  // the hand shows no pose at all
    FingerTimer& timer = internals(*engine).candidates[0][0].finger_timers[0];
    timer.since_ms = scene.now() - 100;
    EXPECT_EQ(describe().fingers.left_ms, 200);
    timer.since_ms = scene.now() - 300;
    EXPECT_FALSE(describe().fingers.waiting);
}


// While calibrating: whether the frame reaches an input's first step, in the grid it would be recognised in.
struct Reach {
    std::string name;
    CoordinateSpace space;
    bool mirror;
    bool own_finger;  // the input needs the left index straight
    // The pose after standing still for 400 ms: the left and right wrists' grid positions, the shoulders
    // dropped by `drop` image heights (a squat), the left hand open (else a fist).
    Vec2 left, right;
    float drop;
    bool open_hand;
    bool side0, side1;
};

class ViewReach : public ::testing::TestWithParam<Reach> {};

TEST_P(ViewReach, WhileCalibratingTellsWhetherTheFirstStepIsReached) {
    const Reach& c = GetParam();
    // Above the left shoulder, and the nose well below the shoulders as they were (a squat).
    Motion motion = make_input("reach", {make_step("up", {zone("up", left_wrist, high_left), zone("low", nose, Cell{-9, 3, 27, 11})})});
    motion.space = c.space;
    motion.mirror = c.mirror;
    if (c.own_finger) motion.fingers = {finger(HandSide::left, Finger::index, FingerPose::extended, 300)};
    Configuration configuration;
    configuration.inputs.push_back(std::move(motion));
    Engine engine(std::move(configuration));
    scene::Scene scene;
    const auto frame = [&] {
        engine.update(scene.frame(), scene.now());
        return scene.frame();
    };
    for (int k = 0; k < 12; ++k) {  // 400 ms standing still, not yet calibrated
        const Frame still = frame();
        EXPECT_FALSE(engine.first_step_reached_calibrating(still, 0, 0));
        scene.advance(33);
    }
    scene.place(left_wrist, c.left).place(right_wrist, c.right);
    scene.show_hand(HandSide::left, c.open_hand ? Gesture::open_palm : Gesture::fist);
    const scene::SceneSetup setup = scene.setup();
    scene.stand_at({setup.shoulder_mid.x, setup.shoulder_mid.y + c.drop}, setup.shoulder_width);
    const Frame moved = frame();
    ASSERT_FALSE(engine.grid_view().live.calibrated);
    EXPECT_EQ(engine.first_step_reached_calibrating(moved, 0, 0), c.side0);
    EXPECT_EQ(engine.first_step_reached_calibrating(moved, 0, 1), c.side1);

    // Once calibrated the engine recognises the frames itself: the view says nothing more.
    scene.calibrate([&](const scene::Scene& s) { engine.update(s.frame(), s.now()); });
    ASSERT_TRUE(engine.grid_view().live.calibrated);
    EXPECT_FALSE(engine.first_step_reached_calibrating(scene.frame(), 0, 0));
}

constexpr Vec2 up_left{8.0f, 2.0f};
constexpr Vec2 up_right{1.0f, 2.0f};  // the mirror image of up_left
constexpr Vec2 rest_right{1.4f, 10.0f};

INSTANTIATE_TEST_SUITE_P(
    Poses, ViewReach,
    ::testing::Values(
        Reach{"BodyRaised", CoordinateSpace::body, false, false, up_left, rest_right, 0.0f, true, true, false},
        Reach{"BodyAtRest", CoordinateSpace::body, false, false, rest_left, rest_right, 0.0f, true, false, false},
        // The mirrored side reads the right wrist where the left one would be.
        Reach{"MirroredRaised", CoordinateSpace::body, true, false, rest_left, up_right, 0.0f, true, false, true},
        Reach{"UnwatchedMirror", CoordinateSpace::body, false, false, rest_left, up_right, 0.0f, true, false, false},
        // Squatting moves the shoulders with the nose: in the live grid the nose stays where it was, in the
        // calibration grid (where the user stood) it went down.
        Reach{"SquatCalibrated", CoordinateSpace::calibrated, false, false, rest_left, rest_right, 0.12f, true, true, false},
        Reach{"SquatLive", CoordinateSpace::body, false, false, rest_left, rest_right, 0.12f, true, false, false},
        Reach{"RaisedCalibrated", CoordinateSpace::calibrated, false, false, up_left, rest_right, 0.0f, true, true, false},
        // The input's own finger pose, as shown in the frame: no timer runs before calibration.
        Reach{"FingerShown", CoordinateSpace::body, false, true, up_left, rest_right, 0.0f, true, true, false},
        Reach{"FingerNotShown", CoordinateSpace::body, false, true, up_left, rest_right, 0.0f, false, false, false}),
    [](const ::testing::TestParamInfo<Reach>& p) { return p.param.name; });

// What the view says on the last calibrating frame is what recognition does on the first calibrated one.
TEST(ViewReachCalibrating, AgreesWithTheFirstCalibratedFrame) {
    for (const Vec2 left : {up_left, rest_left}) {
        Configuration configuration;
        configuration.inputs.push_back(make_input("reach", {make_step("up", {zone("up", left_wrist, high_left)}),
                                                            make_step("out", {zone("out", left_wrist, wide_left)})}));
        configuration.inputs[0].space = CoordinateSpace::body;
        Engine engine(std::move(configuration));
        scene::Scene scene;
        scene.place(left_wrist, left);
        bool reached = false;
        while (!engine.grid_view().live.calibrated) {
            scene.advance(33);
            engine.update(scene.frame(), scene.now());
            if (!engine.grid_view().live.calibrated) reached = engine.first_step_reached_calibrating(scene.frame(), 0, 0);
            ASSERT_LT(scene.now(), 5000);
        }
        EXPECT_EQ(reached, left == up_left);
        EXPECT_EQ(engine.candidate_state(0, 0).started_now, reached);
    }
}

}  // namespace
}  // namespace orv
