#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "builders.hpp"
#include "engine/engine.hpp"
#include "support/engine_internals.hpp"

namespace orv {
namespace {

using namespace orv::testing;
using Fired = std::vector<std::size_t>;

// Shoulders far apart in raw x, so the width test passes for every aspect from 0.2 to 5.
Frame wide_shoulders(std::int64_t ts, std::uint64_t sequence, float aspect = 1.0f) {
    Frame frame;
    frame.timestamp_ms = ts;
    frame.sequence = sequence;
    frame.aspect = aspect;
    frame.points[12] = {0.1f, 0.4f, 1.0f, 0, false, 0, 0, 0, false};
    frame.points[11] = {0.9f, 0.4f, 1.0f, 0, false, 0, 0, 0, false};
    return frame;
}

class Update : public ::testing::Test {
protected:
    Engine engine{Configuration{}};

    void calibrate() {
        for (int i = 0; i <= 10; ++i) engine.update(wide_shoulders(100 * i, 1 + static_cast<std::uint64_t>(i)), 100 * i);
        ASSERT_TRUE(internals(engine).grid.calibrated);
        ASSERT_TRUE(internals(engine).grid.valid);
    }
};

TEST_F(Update, ConstructionCompilesTwoCandidatesPerInputInTheResetState) {
    Configuration config;
    config.inputs = {make_input("a", {make_step("s", {zone("k", left_wrist, {7, 1, 2, 2})})}),
                     make_input("b", {make_step("s", {zone("k", right_wrist, {0, 1, 2, 2})})})};
    Engine two{config};
    ASSERT_EQ(internals(two).candidates.size(), 2u);
    EXPECT_GE(internals(two).events.capacity(), 2u);
    for (const CandidatePair& pair : internals(two).candidates) {
        EXPECT_FALSE(pair[0].mirrored);
        EXPECT_TRUE(pair[1].mirrored);
        for (const GenericCandidate& c : pair) {
            EXPECT_EQ(c.constraints.size(), 1u);
            EXPECT_TRUE(c.fingers_ready);
            EXPECT_FALSE(c.engaged || c.aborted || c.active || c.awaiting_release);
            EXPECT_EQ(c.engaged_at_ms, -1);
            EXPECT_EQ(c.step_since_ms, -1);
            EXPECT_EQ(c.cooldown_until_ms, 0);
        }
    }
    EXPECT_EQ(internals(two).candidates[1][0].constraints[0], &two.configuration().inputs[1].steps[0].constraints[0]);
    EXPECT_EQ(internals(two).last_timestamp_ms, -1);
    EXPECT_EQ(internals(two).calibration_start_ms, -1);
    EXPECT_FALSE(two.active(2));
}

TEST_F(Update, InvalidConfigurationBuildsNoEngine) {
    Configuration config;
    config.inputs = {make_input("", {make_step("s", {zone("k", left_wrist, {7, 1, 2, 2})})})};
    try {
        Engine refused{config};
        FAIL() << "an engine was built";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Input IDs must be nonempty and unique");
    }
}

TEST_F(Update, CalibratingFramesAreAccepted) {
    EXPECT_TRUE(engine.update(wide_shoulders(0, 1), 0).empty());
    EXPECT_EQ(internals(engine).last_timestamp_ms, 0);
    EXPECT_EQ(internals(engine).last_sequence, 1u);
    EXPECT_EQ(internals(engine).calibration_start_ms, 0);
}

struct AspectCase {
    std::string name;
    float aspect;
    bool accepted;
};

class UpdateAspect : public Update, public ::testing::WithParamInterface<AspectCase> {};

TEST_P(UpdateAspect, OutsideTheRangeLosesTracking) {
    calibrate();
    engine.update(wide_shoulders(1033, 50, GetParam().aspect), 1033);
    EXPECT_EQ(internals(engine).grid.valid, GetParam().accepted);
    EXPECT_EQ(internals(engine).last_timestamp_ms, 1033);  // counted as the last frame either way
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Cases, UpdateAspect,
                         ::testing::Values(AspectCase{"Aspect0_2", 0.2f, true}, AspectCase{"Aspect5", 5.0f, true},
                                           AspectCase{"Aspect0_19", 0.19f, false},
                                           AspectCase{"Aspect5_01", 5.01f, false}, AspectCase{"NaN", nan, false},
                                           AspectCase{"Infinite", inf, false}),
                         [](const auto& param) { return param.param.name; });

struct TimeCase {
    std::string name;
    std::int64_t ts;
    std::int64_t now;
    bool accepted;
};

class UpdateTime : public Update, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(UpdateTime, StaleFutureOrNegativeTimestampsLoseTracking) {
    calibrate();
    engine.update(wide_shoulders(GetParam().ts, 50), GetParam().now);
    EXPECT_EQ(internals(engine).grid.valid, GetParam().accepted);
    EXPECT_EQ(internals(engine).last_timestamp_ms, GetParam().accepted ? GetParam().ts : 1000);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateTime,
                         ::testing::Values(TimeCase{"Current", 1033, 1033, true}, TimeCase{"Age250", 1033, 1283, true},
                                           TimeCase{"Age251", 1033, 1284, false},
                                           TimeCase{"Future", 1034, 1033, false},
                                           TimeCase{"Negative", -1, 1033, false},
                                           TimeCase{"Extreme", std::numeric_limits<std::int64_t>::max(),
                                                    std::numeric_limits<std::int64_t>::max(), true},
                                           TimeCase{"ExtremeNow", 1033, std::numeric_limits<std::int64_t>::max(), false},
                                           TimeCase{"Lowest", std::numeric_limits<std::int64_t>::min(), 0, false}),
                         [](const auto& param) { return param.param.name; });

TEST_F(Update, RepeatedOrLateFramesChangeNothing) {
    calibrate();
    const Grid before = internals(engine).grid;
    for (const auto& [ts, sequence] : {std::pair<std::int64_t, std::uint64_t>{1000, 11}, {1000, 12}, {999, 50}, {1033, 11}, {1033, 3}}) {
        engine.update(wide_shoulders(ts, sequence), ts);
        EXPECT_EQ(internals(engine).last_timestamp_ms, 1000);
        EXPECT_EQ(internals(engine).last_sequence, 11u);
        EXPECT_TRUE(internals(engine).grid.valid);
        EXPECT_EQ(internals(engine).grid.origin, before.origin);
    }
    engine.update(wide_shoulders(1033, 12), 1033);
    EXPECT_EQ(internals(engine).last_timestamp_ms, 1033);
}

TEST_F(Update, UnusableShoulderLosesTrackingButCountsAsTheLastFrame) {
    calibrate();
    Frame frame = wide_shoulders(1033, 12);
    frame.points[11].visibility = 0.59f;
    engine.update(frame, 1033);
    EXPECT_FALSE(internals(engine).grid.valid);
    EXPECT_EQ(internals(engine).last_timestamp_ms, 1033);
    engine.update(wide_shoulders(1033, 13), 1033);  // same timestamp again: ignored
    EXPECT_FALSE(internals(engine).grid.valid);
    engine.update(wide_shoulders(1066, 14), 1066);
    EXPECT_TRUE(internals(engine).grid.valid);
}

class UpdateScenario : public Scenario {};

TEST_F(UpdateScenario, TheSamePacketTwiceIsIgnored) {
    start(make_input("raise", {make_step("s", {zone("k", left_wrist, {7, 1, 2, 2})})}));
    scene.place(left_wrist, 7.5f, 1.5f);
    ASSERT_EQ(tick(), Fired{0});
    const GenericCandidate copy = candidate();
    const Grid grid = internals(*engine).grid;
    EXPECT_EQ(run(), Fired{});
    EXPECT_TRUE(internals(*engine).events.empty());
    EXPECT_EQ(internals(*engine).grid.origin, grid.origin);
    EXPECT_EQ(candidate().active, copy.active);
    EXPECT_EQ(candidate().awaiting_release, copy.awaiting_release);
    EXPECT_EQ(candidate().seen_last_frame, copy.seen_last_frame);
    EXPECT_EQ(candidate().status, copy.status);
}

TEST_F(UpdateScenario, EventViewHoldsUntilTheNextUpdate) {
    start(make_input("raise", {make_step("s", {zone("k", left_wrist, {7, 1, 2, 2})})}));
    scene.place(left_wrist, 7.5f, 1.5f);
    scene.advance();
    const std::span<const Event> view = engine->update(scene.frame(), scene.now());
    ASSERT_EQ(view.size(), 1u);
    EXPECT_EQ(view[0].input_index, 0u);
    EXPECT_EQ(view[0].timestamp_ms, scene.now());
    EXPECT_EQ(view.data(), internals(*engine).events.data());
}

// Garbage anywhere in a frame never makes the engine throw; a mix of sane and wild frames keeps
// recognition running on wild landmarks and finger observations.
TEST_F(UpdateScenario, WildFrameContentNeverThrows) {
    Configuration config;
    Motion m = make_input("all", {make_step("a",
                                            {zone("a", left_wrist, {7, 1, 2, 2}), tolerance("t", left_wrist, {6, 0, 4, 4}, "a"),
                                             zone("f", nose, {0, -9, 9, 2}, ConstraintType::forbidden)}),
                                  make_step("b",
                                            {ordered_zone("b1", right_wrist, {0, 1, 2, 2}, 1),
                                             ordered_zone("b2", right_wrist, {2, 1, 2, 2}, 2),
                                             interaction("i", 33, {3, -3, 3, 3}, HandSide::right, Gesture::ok, 100)},
                                            StepMode::ordered)});
    m.fingers = {finger(HandSide::left, Finger::index, FingerPose::extended, 50, 0)};
    m.mirror = true;
    m.max_duration_ms = 3000;
    Motion body = make_input("body", {make_step("s", {zone("k", left_wrist, {7, 1, 2, 2}, ConstraintType::trigger)},
                                                StepMode::simultaneous)});
    body.space = CoordinateSpace::body;
    config.inputs = {m, body};
    start(config);

    std::mt19937 random(7);
    const float wild[] = {nan, inf, -inf, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::denorm_min(), -0.0f, 0.5f, 1.0f, 2.0f, -1.0f};
    const auto pick = [&] { return wild[random() % std::size(wild)]; };
    const auto wild_int = [&] {
        const std::int64_t values[] = {0, -1, 1, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()};
        return values[random() % std::size(values)];
    };
    for (int i = 0; i < 3000; ++i) {
        scene.advance();
        Frame frame = scene.frame();
        frame.fingers[0][1] = {1.0f, 1.0f};
        const unsigned damage = random() % 4;
        for (unsigned d = 0; d < damage * 6; ++d) {
            FramePoint& p = frame.points[random() % body_point_count];
            switch (random() % 4) {
                case 0: p.x = pick(); break;
                case 1: p.y = pick(); break;
                case 2: p.visibility = pick(); break;
                default: p.z = pick(); break;
            }
            auto& f = frame.fingers[random() % 2][random() % 5];
            f.value = pick();
            f.confidence = pick();
            frame.contacts[random() % 2] = {pick(), pick()};
        }
        if (damage == 3 && random() % 8 == 0) frame.aspect = pick();
        std::int64_t now = scene.now();
        if (random() % 50 == 0) frame.timestamp_ms = wild_int();
        if (random() % 50 == 0) now = wild_int();
        if (random() % 50 == 0) frame.sequence = static_cast<std::uint64_t>(wild_int());
        ASSERT_NO_THROW(engine->update(frame, now));
        if (random() % 200 == 0) engine->restart();
        if (random() % 500 == 0) engine->recalibrate();
    }
}

}  // namespace
}  // namespace orv
