#include "session/recorder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace orv {
namespace {

// A grid in which image position (x, y) lies at grid position (10x, 10y) for aspect 1.
Grid test_grid() {
    Grid g;
    g.valid = true;
    g.origin = {0.45f, 0.35f};
    g.axis = {1.0f, 0.0f};
    g.scale = 0.1f;
    return g;
}

struct Placed {
    std::int32_t landmark;
    Vec2 grid;
    float visibility = 1.0f;
};

// A frame with the given landmarks at grid positions of test_grid().
Frame frame_at(std::int64_t t, std::initializer_list<Placed> placed, float aspect = 1.0f) {
    Frame f;
    f.timestamp_ms = t;
    f.aspect = aspect;
    for (const Placed& p : placed) {
        f.points[static_cast<std::size_t>(p.landmark)] = {p.grid.x / 10.0f / aspect, p.grid.y / 10.0f, p.visibility};
    }
    return f;
}

template <typename F>
void expect_error(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "expected \"" << message << "\"";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

using Points = std::vector<std::pair<float, float>>;

// A stopped recording with the given points per landmark.
Recorder recorded(std::initializer_list<std::pair<std::int32_t, Points>> traces) {
    Recorder r;
    for (const auto& [landmark, points] : traces) r.traces.push_back({landmark, points});
    return r;
}

// --- begin ---

TEST(RecorderBegin, SortsAndMergesLandmarksAndReservesRoom) {
    Recorder r;
    r.begin({16, 15, 16});
    ASSERT_EQ(r.traces.size(), 2u);
    EXPECT_EQ(r.traces[0].landmark, 15);
    EXPECT_EQ(r.traces[1].landmark, 16);
    EXPECT_TRUE(r.recording);
    EXPECT_EQ(r.last_sample_ms, -1);
    EXPECT_EQ(r.started_ms, -1);
    for (const RecordedTrace& t : r.traces) {
        EXPECT_TRUE(t.points.empty());
        EXPECT_GE(t.points.capacity(), 2048u);
    }
}

TEST(RecorderBegin, AcceptsAllThirtyFourLandmarksIncludingTheHead) {
    std::vector<std::int32_t> all;
    for (std::int32_t i = 33; i >= 0; --i) all.push_back(i);
    Recorder r;
    r.begin(all);
    ASSERT_EQ(r.traces.size(), 34u);
    EXPECT_EQ(r.traces.front().landmark, 0);
    EXPECT_EQ(r.traces.back().landmark, 33);
}

struct BeginErrorCase {
    const char* name;
    std::vector<std::int32_t> landmarks;
    const char* message;
};

void PrintTo(const BeginErrorCase& c, std::ostream* os) { *os << c.name; }

class RecorderBeginError : public ::testing::TestWithParam<BeginErrorCase> {};

TEST_P(RecorderBeginError, RaisesAndKeepsThePreviousRecording) {
    Recorder r;
    r.begin({11, 12});
    r.sample(frame_at(100, {{11, {6.5f, 3.5f}}, {12, {2.5f, 3.5f}}}), test_grid());
    const Recorder before = r;
    ASSERT_EQ(before.traces[0].points.size(), 1u);

    expect_error([&] { r.begin(GetParam().landmarks); }, GetParam().message);
    EXPECT_EQ(r.traces, before.traces);
    EXPECT_EQ(r.recording, before.recording);
    EXPECT_EQ(r.last_sample_ms, before.last_sample_ms);
    EXPECT_EQ(r.started_ms, before.started_ms);
}

std::vector<std::int32_t> ids(std::int32_t from, std::int32_t to) {
    std::vector<std::int32_t> v;
    for (std::int32_t i = from; i <= to; ++i) v.push_back(i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderBeginError,
    ::testing::Values(BeginErrorCase{"empty", {}, "Select recording landmarks"},
                      BeginErrorCase{"thirty_five_ids", ids(0, 34), "Select recording landmarks"},
                      BeginErrorCase{"unknown_after_valid_ones", {15, 16, 34}, "Unknown landmark index"},
                      BeginErrorCase{"negative", {-1, 15}, "Unknown landmark index"}),
    [](const ::testing::TestParamInfo<BeginErrorCase>& param) { return std::string(param.param.name); });

// --- sample ---

TEST(RecorderSample, KeepsAtLeastFiftyMillisecondsBetweenSamples) {
    Recorder r;
    r.begin({15});
    for (const std::int64_t t : {0, 30, 60, 100, 110, 110, 105}) {
        r.sample(frame_at(t, {{15, {1.5f, 2.5f}}}), test_grid());
    }
    EXPECT_EQ(r.traces[0].points.size(), 3u);  // 0, 60 and 110
    EXPECT_EQ(r.started_ms, 0);
    EXPECT_EQ(r.last_sample_ms, 110);
    EXPECT_TRUE(r.recording);
}

TEST(RecorderSample, StoresGridCoordinatesWithTheAspect) {
    Recorder r;
    r.begin({16, 33});
    Frame f = frame_at(0, {{16, {-2.5f, 7.25f}}}, 16.0f / 9.0f);
    f.points[7] = {0.30f / (16.0f / 9.0f), 0.10f, 0.9f};  // ears: the head is their midpoint
    f.points[8] = {0.40f / (16.0f / 9.0f), 0.12f, 0.8f};
    r.sample(f, test_grid());
    ASSERT_EQ(r.traces[0].points.size(), 1u);
    EXPECT_NEAR(r.traces[0].points[0].first, -2.5f, 1e-4f);
    EXPECT_NEAR(r.traces[0].points[0].second, 7.25f, 1e-4f);
    EXPECT_NEAR(r.traces[1].points[0].first, 3.5f, 1e-4f);
    EXPECT_NEAR(r.traces[1].points[0].second, 1.1f, 1e-4f);
}

struct DropCase {
    const char* name;
    Vec2 grid;
    float visibility;
    bool sampled;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class RecorderDrop : public ::testing::TestWithParam<DropCase> {};

TEST_P(RecorderDrop, NeedsEveryLandmarkVisibleAndInsideTheBounds) {
    const DropCase& c = GetParam();
    Recorder r;
    r.begin({15, 16});
    r.sample(frame_at(1000, {{15, {6.5f, 6.5f}}, {16, c.grid, c.visibility}}), test_grid());
    const std::size_t expected = c.sampled ? 1 : 0;
    EXPECT_EQ(r.traces[0].points.size(), expected);
    EXPECT_EQ(r.traces[1].points.size(), expected);
    EXPECT_EQ(r.last_sample_ms, c.sampled ? 1000 : -1);
    EXPECT_TRUE(r.recording);
    // A dropped frame does not hold back the next one; after a sample, 10 ms later is too soon.
    r.sample(frame_at(1010, {{15, {6.5f, 6.5f}}, {16, {2.5f, 6.5f}}}), test_grid());
    EXPECT_EQ(r.traces[1].points.size(), 1u);
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderDrop,
    ::testing::Values(DropCase{"visible", {2.5f, 6.5f}, 1.0f, true},
                      DropCase{"visibility_0_6", {2.5f, 6.5f}, 0.6f, true},
                      DropCase{"visibility_0_59", {2.5f, 6.5f}, 0.59f, false},
                      DropCase{"visibility_nan", {2.5f, 6.5f}, nan, false},
                      DropCase{"x_just_above_minus_9", {-8.99f, 6.5f}, 1.0f, true},
                      DropCase{"x_below_minus_9", {-9.01f, 6.5f}, 1.0f, false},
                      DropCase{"y_just_below_18", {2.5f, 17.99f}, 1.0f, true},
                      DropCase{"y_18_and_over", {2.5f, 18.01f}, 1.0f, false},
                      DropCase{"x_nan", {nan, 6.5f}, 1.0f, false}),
    [](const ::testing::TestParamInfo<DropCase>& param) { return std::string(param.param.name); });

TEST(RecorderSample, IgnoresAnInvalidGridAndAnIdleRecorder) {
    Recorder r;
    r.sample(frame_at(0, {{15, {1.5f, 1.5f}}}), test_grid());
    EXPECT_TRUE(r.traces.empty());
    r.begin({15});
    Grid lost = test_grid();
    lost.valid = false;
    r.sample(frame_at(0, {{15, {1.5f, 1.5f}}}), lost);
    EXPECT_TRUE(r.traces[0].points.empty());
    EXPECT_TRUE(r.recording);
    EXPECT_EQ(r.started_ms, -1);
}

TEST(RecorderSample, EndsSixtySecondsAfterTheFirstSample) {
    Recorder r;
    r.begin({15});
    const Grid g = test_grid();
    r.sample(frame_at(1000, {{15, {1.5f, 1.5f}}}), g);
    r.sample(frame_at(61000, {{15, {1.5f, 1.5f}}}), g);
    EXPECT_EQ(r.traces[0].points.size(), 2u);
    EXPECT_TRUE(r.recording);
    // Too soon after the last sample: skipped before the length is looked at.
    r.sample(frame_at(61020, {{15, {1.5f, 1.5f}}}), g);
    EXPECT_TRUE(r.recording);
    r.sample(frame_at(61050, {{15, {1.5f, 1.5f}}}), g);
    EXPECT_EQ(r.traces[0].points.size(), 2u);
    EXPECT_FALSE(r.recording);
    r.sample(frame_at(61100, {{15, {1.5f, 1.5f}}}), g);
    EXPECT_EQ(r.traces[0].points.size(), 2u);
}

TEST(RecorderSample, LengthCountsFromTheFirstFrameTakenEvenWhenItIsDropped) {
    Recorder r;
    r.begin({15});
    const Grid g = test_grid();
    r.sample(frame_at(1000, {{15, {1.5f, 1.5f}, 0.5f}}), g);
    EXPECT_TRUE(r.traces[0].points.empty());
    EXPECT_EQ(r.started_ms, 1000);
    EXPECT_EQ(r.last_sample_ms, -1);
    r.sample(frame_at(30000, {{15, {1.5f, 1.5f}}}), g);
    EXPECT_EQ(r.traces[0].points.size(), 1u);
    EXPECT_EQ(r.started_ms, 1000);
    r.sample(frame_at(61001, {{15, {1.5f, 1.5f}}}), g);
    EXPECT_EQ(r.traces[0].points.size(), 1u);
    EXPECT_FALSE(r.recording);
}

// In a grid of scale 1 centred on the image origin, image (x, y) lies at grid (x + 4.5, y + 3.5)
// exactly, so the bounds -9 and 18 can be hit on the dot.
struct BoundCase {
    const char* name;
    Vec2 image;
    bool sampled;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class RecorderSampleBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(RecorderSampleBounds, IncludeMinusNineAndExcludeEighteen) {
    Grid unit;
    unit.valid = true;
    unit.scale = 1.0f;
    Frame f;
    f.timestamp_ms = 0;
    f.aspect = 1.0f;
    f.points[15] = {GetParam().image.x, GetParam().image.y, 1.0f};
    Recorder r;
    r.begin({15});
    r.sample(f, unit);
    ASSERT_EQ(r.traces[0].points.size(), GetParam().sampled ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecorderSampleBounds,
                         ::testing::Values(BoundCase{"x_minus_9", {-13.5f, 0.0f}, true},
                                           BoundCase{"y_minus_9", {0.0f, -12.5f}, true},
                                           BoundCase{"x_18", {13.5f, 0.0f}, false},
                                           BoundCase{"y_18", {0.0f, 14.5f}, false},
                                           BoundCase{"x_just_below_18", {13.499f, 0.0f}, true}),
                         [](const ::testing::TestParamInfo<BoundCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(RecorderSample, EndsAtTwoThousandAndFortyEightSamples) {
    Recorder r;
    r.begin({15, 16});
    for (RecordedTrace& t : r.traces) t.points.assign(2048, {1.5f, 1.5f});
    r.started_ms = 5000;
    r.last_sample_ms = 5000;
    r.sample(frame_at(5050, {{15, {1.5f, 1.5f}}, {16, {2.5f, 2.5f}}}), test_grid());
    EXPECT_FALSE(r.recording);
    EXPECT_EQ(r.traces[0].points.size(), 2048u);
    EXPECT_EQ(r.traces[1].points.size(), 2048u);
    EXPECT_EQ(r.last_sample_ms, 5000);
}

// --- editing ---

class RecorderEdit : public ::testing::Test {
protected:
    void SetUp() override {
        r.begin({15, 16});
        for (std::int64_t i = 0; i < 4; ++i) {
            const auto v = static_cast<float>(i);
            r.sample(frame_at(i * 50, {{15, {v + 0.5f, 0.5f}}, {16, {0.5f, v + 0.5f}}}), test_grid());
        }
        ASSERT_EQ(r.traces[0].points.size(), 4u);
        ASSERT_TRUE(r.recording);
    }
    float x_of(std::size_t trace, std::size_t s) const { return r.traces[trace].points[s].first; }
    float y_of(std::size_t trace, std::size_t s) const { return r.traces[trace].points[s].second; }
    Recorder r;
};

TEST_F(RecorderEdit, TrimKeepsTheHalfOpenRangeInEveryTrace) {
    r.trim(1, 3);
    EXPECT_FALSE(r.recording);
    ASSERT_EQ(r.traces[0].points.size(), 2u);
    ASSERT_EQ(r.traces[1].points.size(), 2u);
    EXPECT_NEAR(x_of(0, 0), 1.5f, 1e-4f);
    EXPECT_NEAR(x_of(0, 1), 2.5f, 1e-4f);
    EXPECT_NEAR(y_of(1, 1), 2.5f, 1e-4f);
    r.trim(0, 2);
    EXPECT_EQ(r.traces[0].points.size(), 2u);
}

// An empty range anywhere, including at the start: (0, 0) once erased through an iterator its first erase
// had invalidated, which the standard library's debug mode stops on.
TEST_F(RecorderEdit, TrimToAnEmptyRangeLeavesNothingToConvert) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
        Recorder trimmed = r;
        trimmed.trim(at, at);
        EXPECT_TRUE(trimmed.traces[0].points.empty()) << at;
        EXPECT_TRUE(trimmed.traces[1].points.empty()) << at;
        expect_error([&] { (void)trimmed.convert(Motion{}); }, "No recorded samples");
    }
}

TEST_F(RecorderEdit, TrimRefusesBadRangesAndStopsRecording) {
    const auto traces = r.traces;
    expect_error([&] { r.trim(3, 2); }, "Invalid trace range");
    expect_error([&] { r.trim(0, 5); }, "Invalid trace range");
    EXPECT_EQ(r.traces, traces);
    EXPECT_FALSE(r.recording);
    r.trim(0, 4);
    EXPECT_EQ(r.traces, traces);
}

TEST(RecorderTrim, WithoutTracesDoesNothing) {
    Recorder r;
    r.recording = true;
    r.trim(3, 2);
    EXPECT_FALSE(r.recording);
    EXPECT_TRUE(r.traces.empty());
}

struct EditCase {
    const char* name;
    std::size_t trace;
    std::size_t index;
    Vec2 point;
    bool accepted;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class RecorderEditPoint : public RecorderEdit, public ::testing::WithParamInterface<EditCase> {};

TEST_P(RecorderEditPoint, ReplacesOneValidPoint) {
    const EditCase& c = GetParam();
    auto expected = r.traces;
    if (c.accepted) {
        expected[c.trace].points[c.index] = {c.point.x, c.point.y};
        r.edit_point(c.trace, c.index, c.point);
    } else {
        expect_error([&] { r.edit_point(c.trace, c.index, c.point); }, "Invalid recorded point edit");
    }
    EXPECT_EQ(r.traces, expected);
    EXPECT_FALSE(r.recording);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecorderEditPoint,
    ::testing::Values(EditCase{"inside", 1, 3, {4.0f, 5.0f}, true},
                      EditCase{"x_minus_9", 0, 0, {-9.0f, 0.0f}, true},
                      EditCase{"y_just_below_18", 0, 2, {0.0f, 17.999f}, true},
                      EditCase{"x_18", 0, 0, {18.0f, 0.0f}, false},
                      EditCase{"y_below_minus_9", 0, 0, {0.0f, -9.001f}, false},
                      EditCase{"x_nan", 0, 0, {nan, 0.0f}, false},
                      EditCase{"y_infinite", 0, 0, {0.0f, std::numeric_limits<float>::infinity()}, false},
                      EditCase{"trace_out_of_range", 2, 0, {1.0f, 1.0f}, false},
                      EditCase{"sample_out_of_range", 0, 4, {1.0f, 1.0f}, false}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

TEST_F(RecorderEdit, RemoveSampleShiftsEveryTrace) {
    r.remove_sample(1);
    EXPECT_FALSE(r.recording);
    ASSERT_EQ(r.traces[0].points.size(), 3u);
    ASSERT_EQ(r.traces[1].points.size(), 3u);
    EXPECT_NEAR(x_of(0, 1), 2.5f, 1e-4f);
    EXPECT_NEAR(y_of(1, 1), 2.5f, 1e-4f);
}

TEST_F(RecorderEdit, RemoveSampleRefusesAPositionPastTheEnd) {
    const auto traces = r.traces;
    expect_error([&] { r.remove_sample(4); }, "Invalid recorded sample");
    EXPECT_EQ(r.traces, traces);
    EXPECT_FALSE(r.recording);
}

TEST_F(RecorderEdit, BeginStartsOverAfterEditing) {
    r.remove_sample(0);
    r.begin({0});
    EXPECT_TRUE(r.recording);
    ASSERT_EQ(r.traces.size(), 1u);
    EXPECT_TRUE(r.traces[0].points.empty());
}

// --- convert ---

TEST(RecorderConvert, MakesOneStepPerChangeOfCells) {
    const Recorder r = recorded({{15, {{0.2f, 0.5f}, {0.7f, 0.1f}, {1.5f, 0.5f}, {1.5f, 1.5f}, {1.1f, 0.9f}}}});
    Motion motion;
    motion.id = "wave";
    motion.mirror = true;
    motion.fingers = {FingerConstraint{HandSide::right, Finger::thumb, FingerPose::closed, 100, 150}};
    motion.constraints = {SpatialConstraint{}};
    motion.steps = {Step{}, Step{}};
    motion.recordings = {RecordedTrace{3, {{1.0f, 1.0f}}}};

    const Motion out = r.convert(motion);
    EXPECT_EQ(out.id, "wave");
    EXPECT_TRUE(out.mirror);
    EXPECT_EQ(out.fingers, motion.fingers);
    EXPECT_TRUE(out.constraints.empty());
    EXPECT_EQ(out.recordings, r.traces);
    ASSERT_EQ(out.steps.size(), 4u);
    const Cell cells[] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}, {1, 0, 1, 1}};
    for (std::size_t s = 0; s < 4; ++s) {
        const Step& step = out.steps[s];
        EXPECT_EQ(step.id, "recorded_step_" + std::to_string(s));
        EXPECT_EQ(step.mode, StepMode::simultaneous);
        EXPECT_TRUE(step.fingers.empty());
        EXPECT_EQ(step.hold_ms, 0);
        ASSERT_EQ(step.constraints.size(), 1u);
        SpatialConstraint expected;
        expected.id = step.id + "_0";
        expected.landmark = 15;
        expected.cell = cells[s];
        expected.type = ConstraintType::required;
        expected.priority = Priority::high;
        EXPECT_EQ(step.constraints[0], expected);
    }
}

TEST(RecorderConvert, RequiresEveryLandmarkTogetherAndFloorsNegativeCoordinates) {
    const Recorder r = recorded({{11, {{-0.5f, 3.5f}, {-0.5f, 3.5f}, {-8.5f, -0.01f}}},
                                 {33, {{4.5f, 0.5f}, {4.5f, 1.5f}, {4.5f, 1.5f}}}});
    const Motion out = r.convert(Motion{});
    ASSERT_EQ(out.steps.size(), 3u);
    const auto cell = [&](std::size_t s, std::size_t c) { return out.steps[s].constraints[c].cell; };
    EXPECT_EQ(cell(0, 0), (Cell{-1, 3, 1, 1}));
    EXPECT_EQ(cell(0, 1), (Cell{4, 0, 1, 1}));
    EXPECT_EQ(cell(1, 0), (Cell{-1, 3, 1, 1}));  // the other landmark moved
    EXPECT_EQ(cell(1, 1), (Cell{4, 1, 1, 1}));
    EXPECT_EQ(cell(2, 0), (Cell{-9, -1, 1, 1}));
    EXPECT_EQ(out.steps[2].constraints[0].id, "recorded_step_2_0");
    EXPECT_EQ(out.steps[2].constraints[1].id, "recorded_step_2_1");
    EXPECT_EQ(out.steps[2].constraints[1].landmark, 33);
}

TEST(RecorderConvert, StillLandmarksGiveOneStep) {
    const Recorder r = recorded({{0, {{2.1f, 2.1f}, {2.9f, 2.9f}, {2.5f, 2.0f}}}});
    EXPECT_EQ(r.convert(Motion{}).steps.size(), 1u);
}

// Alternating between two cells: n samples give n transitions.
Recorder alternating(std::size_t samples) {
    Points points;
    for (std::size_t i = 0; i < samples; ++i) points.emplace_back(i % 2 == 0 ? 0.5f : 1.5f, 0.5f);
    return recorded({{15, points}});
}

TEST(RecorderConvert, AllowsSixtyFourTransitionsButNotSixtyFive) {
    const Recorder ok = alternating(64);
    const Motion out = ok.convert(Motion{});
    ASSERT_EQ(out.steps.size(), 64u);
    EXPECT_EQ(out.steps.back().id, "recorded_step_63");
    EXPECT_EQ(out.steps.back().constraints[0].id, "recorded_step_63_0");

    Recorder too_many = alternating(65);
    expect_error([&] { (void)too_many.convert(Motion{}); }, "More than 64 transitions; trim recording");
    // Dropping one sample brings it back within the limit.
    too_many.trim(0, 64);
    EXPECT_EQ(too_many.convert(Motion{}).steps.size(), 64u);
}

TEST(RecorderConvert, RefusesAnEmptyRecording) {
    expect_error([] { (void)Recorder{}.convert(Motion{}); }, "No recorded samples");
    Recorder begun;
    begun.begin({15});
    expect_error([&] { (void)begun.convert(Motion{}); }, "No recorded samples");
}

TEST(RecorderConvert, LeavesTheRecorderUnchanged) {
    Recorder r = alternating(3);
    r.recording = true;
    r.last_sample_ms = 100;
    r.started_ms = 0;
    const Recorder before = r;
    (void)r.convert(Motion{});
    EXPECT_EQ(r.traces, before.traces);
    EXPECT_TRUE(r.recording);
    EXPECT_EQ(r.last_sample_ms, 100);
}

}  // namespace
}  // namespace orv
