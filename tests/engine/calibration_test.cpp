#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/engine.hpp"
#include "support/engine_internals.hpp"

namespace orv {
namespace {

constexpr std::size_t left_shoulder = 11;
constexpr std::size_t right_shoulder = 12;

// A frame with only the shoulders placed; aspect 1 so image units equal raw coordinates.
Frame shoulders(std::int64_t ts, Vec2 right, Vec2 left, float aspect = 1.0f) {
    Frame frame;
    frame.timestamp_ms = ts;
    frame.sequence = static_cast<std::uint64_t>(ts) + 1;
    frame.aspect = aspect;
    frame.points[right_shoulder] = {right.x, right.y, 1.0f, 0, false, 0, 0, 0, false};
    frame.points[left_shoulder] = {left.x, left.y, 1.0f, 0, false, 0, 0, 0, false};
    return frame;
}

Frame centred(std::int64_t ts, float cx, float width, float cy = 0.4f) {
    return shoulders(ts, {cx - width / 2, cy}, {cx + width / 2, cy});
}

class Calibration : public ::testing::Test {
protected:
    Engine engine{Configuration{}};

    // Feeds frames every `step` ms from `from`; returns the time of the first frame that calibrated, or -1.
    std::int64_t stand_still(std::int64_t from, std::int64_t step, int frames, float width = 0.2f) {
        for (int i = 0; i < frames; ++i) {
            const std::int64_t ts = from + step * i;
            if (EngineInternals::update_grid(engine, centred(ts, 0.5f, width), ts - step)) return ts;
        }
        return -1;
    }
};

TEST_F(Calibration, StandingStillCalibratesOnTheFirstFrameAfterOneSecond) {
    EXPECT_EQ(stand_still(0, 33, 40), 33 * 31);
    EXPECT_TRUE(internals(engine).grid.calibrated);
    EXPECT_TRUE(internals(engine).grid.valid);
    EXPECT_EQ(internals(engine).sample_count, 32u);
    EXPECT_FLOAT_EQ(internals(engine).grid.reference_width, 0.2f);
    EXPECT_FLOAT_EQ(internals(engine).grid.scale, 0.2f * 0.2f);
    EXPECT_FLOAT_EQ(internals(engine).grid.origin.x, 0.5f);
    EXPECT_FLOAT_EQ(internals(engine).grid.axis.x, 1.0f);
    EXPECT_TRUE(internals(engine).calibration_grid.calibrated);
    EXPECT_TRUE(internals(engine).calibration_grid.valid);
}

TEST_F(Calibration, ReferenceWidthIsTheMedianOfTheRun) {
    // Widths within 10 % of the first; the value of rank 11/2 = 5 is neither the first nor the mean.
    const float widths[] = {0.200f, 0.190f, 0.210f, 0.205f, 0.195f, 0.215f, 0.185f, 0.203f, 0.204f, 0.206f, 0.207f};
    std::int64_t ts = 0;
    bool done = false;
    for (const float w : widths) {
        done = EngineInternals::update_grid(engine, centred(ts, 0.5f, w), ts - 100);
        ts += 100;
    }
    ASSERT_TRUE(done);  // 11 samples, last at 1000 ms
    EXPECT_FLOAT_EQ(internals(engine).grid.reference_width, 0.204f);  // sorted: ... 0.203, [0.204], 0.205 ...
}

struct TimingCase {
    std::string name;
    std::int64_t step;
    int frames;
    bool calibrated;
};

class CalibrationTiming : public Calibration, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(CalibrationTiming, NeedsOneSecondAndTenSamples) {
    const TimingCase& c = GetParam();
    const bool done = stand_still(0, c.step, c.frames) >= 0;
    EXPECT_EQ(done, c.calibrated);
    EXPECT_EQ(internals(engine).grid.calibrated, c.calibrated);
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibrationTiming,
                         ::testing::Values(TimingCase{"TenSamplesIn900ms", 100, 10, false},
                                           TimingCase{"TenSamplesIn999ms", 111, 10, false},
                                           TimingCase{"NineSamplesIn1000ms", 125, 9, false},
                                           TimingCase{"TenSamplesIn1000ms", 111, 11, true},
                                           TimingCase{"ElevenSamplesIn1000ms", 100, 11, true}),
                         [](const auto& param) { return param.param.name; });

TEST_F(Calibration, FullRingCalibratesWhateverItsCount) {
    // 200 frames 4 ms apart: the ring wraps long before one second has passed.
    EXPECT_EQ(stand_still(0, 4, 300), 1000);
    EXPECT_EQ(internals(engine).sample_count, 90u);
}

TEST_F(Calibration, MovingTheMidpointRestartsTheRun) {
    ASSERT_EQ(stand_still(0, 100, 5), -1);
    // 0.021 > 0.1 * width 0.2
    EXPECT_FALSE(EngineInternals::update_grid(engine, centred(500, 0.521f, 0.2f), 400));
    EXPECT_EQ(internals(engine).calibration_start_ms, 500);
    EXPECT_EQ(internals(engine).sample_count, 1u);
    EXPECT_FLOAT_EQ(internals(engine).anchor.x, 0.521f);
    // 0.019 from the new anchor is still the same run.
    EXPECT_FALSE(EngineInternals::update_grid(engine, centred(600, 0.54f, 0.2f), 500));
    EXPECT_EQ(internals(engine).calibration_start_ms, 500);
    EXPECT_EQ(internals(engine).sample_count, 2u);
}

TEST_F(Calibration, ChangingTheWidthRestartsTheRun) {
    ASSERT_EQ(stand_still(0, 100, 5), -1);
    EXPECT_FALSE(EngineInternals::update_grid(engine, centred(500, 0.5f, 0.219f), 400));  // within 10 %
    EXPECT_EQ(internals(engine).calibration_start_ms, 0);
    EXPECT_FALSE(EngineInternals::update_grid(engine, centred(600, 0.5f, 0.221f), 500));  // beyond 10 %
    EXPECT_EQ(internals(engine).calibration_start_ms, 600);
    EXPECT_EQ(internals(engine).sample_count, 1u);
    EXPECT_FLOAT_EQ(internals(engine).first_width, 0.221f);
}

struct LossCase {
    std::string name;
    Vec2 right;
    Vec2 left;
    bool lost;
};

class CalibrationLoss : public Calibration, public ::testing::WithParamInterface<LossCase> {};

TEST_P(CalibrationLoss, DegenerateShouldersLoseTracking) {
    ASSERT_GE(stand_still(0, 100, 11), 0);
    const LossCase& c = GetParam();
    EXPECT_EQ(EngineInternals::update_grid(engine, shoulders(1100, c.right, c.left), 1000), !c.lost);
    EXPECT_EQ(internals(engine).grid.valid, !c.lost);
    EXPECT_EQ(internals(engine).calibration_grid.valid, !c.lost);
    EXPECT_TRUE(internals(engine).grid.calibrated);  // calibration survives a loss
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibrationLoss,
                         ::testing::Values(LossCase{"Width0_0799", {0.0f, 0.4f}, {0.0799f, 0.4f}, true},
                                           LossCase{"Width0_08", {0.0f, 0.4f}, {0.08f, 0.4f}, false},
                                           LossCase{"SameX", {0.5f, 0.3f}, {0.5f, 0.5f}, true},
                                           LossCase{"Crossed", {0.6f, 0.4f}, {0.4f, 0.4f}, true}),
                         [](const auto& param) { return param.param.name; });

TEST_F(Calibration, FirstGoodFrameAfterALossSnaps) {
    ASSERT_GE(stand_still(0, 100, 11), 0);
    EngineInternals::lose_tracking(engine);
    EXPECT_EQ(internals(engine).calibration_start_ms, -1);
    EXPECT_EQ(internals(engine).sample_count, 0u);
    const Frame frame = shoulders(1100, {0.25f, 0.5f}, {0.55f, 0.5f});
    ASSERT_TRUE(EngineInternals::update_grid(engine, frame, 1000));  // calibrated already: no new run
    EXPECT_FLOAT_EQ(internals(engine).grid.origin.x, 0.4f);
    EXPECT_FLOAT_EQ(internals(engine).grid.origin.y, 0.5f);
    EXPECT_EQ(internals(engine).grid.scale, 0.2f * distance({0.25f, 0.5f}, {0.55f, 0.5f}));
}

struct SmoothingCase {
    std::string name;
    std::int64_t gap;
    float alpha;
};

class CalibrationSmoothing : public Calibration, public ::testing::WithParamInterface<SmoothingCase> {};

TEST_P(CalibrationSmoothing, AlphaFollowsTheFrameGap) {
    ASSERT_EQ(stand_still(0, 100, 11), 1000);
    const SmoothingCase& c = GetParam();
    const float before = internals(engine).grid.scale;  // 0.04
    ASSERT_TRUE(EngineInternals::update_grid(engine, centred(1000 + c.gap, 0.5f, 0.3f), 1000));
    EXPECT_NEAR(internals(engine).grid.scale, before + c.alpha * (0.06f - before), 1e-6f);
    EXPECT_FLOAT_EQ(internals(engine).calibration_grid.scale, internals(engine).grid.scale);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationSmoothing,
    ::testing::Values(SmoothingCase{"Gap33", 33, 1.0f - std::exp(-33.0f / 35.0f)},
                      SmoothingCase{"Gap180", 180, 1.0f - std::exp(-180.0f / 35.0f)},
                      SmoothingCase{"Gap181Snaps", 181, 1.0f}),
    [](const auto& param) { return param.param.name; });

TEST_F(Calibration, AlphaAt33msIsAboutSixTenths) {
    EXPECT_NEAR(1.0f - std::exp(-33.0f / 35.0f), 0.61f, 0.005f);
}

TEST_F(Calibration, NoPreviousFrameSnaps) {
    ASSERT_EQ(stand_still(0, 100, 11), 1000);
    ASSERT_TRUE(EngineInternals::update_grid(engine, centred(1033, 0.5f, 0.3f), -1));
    EXPECT_FLOAT_EQ(internals(engine).grid.scale, 0.06f);
}

TEST_F(Calibration, CalibrationGridKeepsOriginAndAxisButFollowsScale) {
    ASSERT_EQ(stand_still(0, 100, 11), 1000);
    // Walk sideways and closer, tilting the shoulders, long enough to settle.
    for (int i = 1; i <= 30; ++i) {
        const std::int64_t ts = 1000 + 33 * i;
        ASSERT_TRUE(EngineInternals::update_grid(engine, shoulders(ts, {0.55f, 0.42f}, {0.85f, 0.38f}), ts - 33));
    }
    EXPECT_NEAR(internals(engine).grid.origin.x, 0.7f, 1e-4f);
    EXPECT_NEAR(internals(engine).grid.axis.y, -0.04f / std::hypot(0.3f, 0.04f), 1e-4f);
    EXPECT_FLOAT_EQ(internals(engine).calibration_grid.origin.x, 0.5f);
    EXPECT_FLOAT_EQ(internals(engine).calibration_grid.origin.y, 0.4f);
    EXPECT_FLOAT_EQ(internals(engine).calibration_grid.axis.x, 1.0f);
    EXPECT_FLOAT_EQ(internals(engine).calibration_grid.axis.y, 0.0f);
    EXPECT_FLOAT_EQ(internals(engine).calibration_grid.reference_width, 0.2f);
    EXPECT_EQ(internals(engine).calibration_grid.scale, internals(engine).grid.scale);
    EXPECT_NEAR(internals(engine).grid.scale, 0.2f * std::hypot(0.3f, 0.04f), 1e-4f);
}

TEST_F(Calibration, AspectScalesTheHorizontalAxis) {
    Engine wide{Configuration{}};
    for (int i = 0; i <= 10; ++i) {
        const std::int64_t ts = 100 * i;
        EngineInternals::update_grid(wide, shoulders(ts, {0.45f, 0.4f}, {0.55f, 0.4f}, 2.0f), ts - 100);
    }
    ASSERT_TRUE(internals(wide).grid.calibrated);
    EXPECT_FLOAT_EQ(internals(wide).grid.reference_width, 0.2f);
    EXPECT_FLOAT_EQ(internals(wide).grid.origin.x, 1.0f);
}

TEST_F(Calibration, RecalibrateStartsOver) {
    ASSERT_EQ(stand_still(0, 100, 11), 1000);
    engine.recalibrate();
    EXPECT_FALSE(internals(engine).grid.calibrated);
    EXPECT_FALSE(internals(engine).calibration_grid.calibrated);
    EXPECT_EQ(internals(engine).grid.scale, 0.0f);
    EXPECT_EQ(internals(engine).last_timestamp_ms, -1);
    EXPECT_EQ(stand_still(2000, 100, 10), -1);
    EXPECT_EQ(stand_still(3000, 100, 1), 3000);
}

}  // namespace
}  // namespace orv
