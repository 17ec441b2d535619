#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace orv
