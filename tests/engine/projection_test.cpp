#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "engine/constraints.hpp"
#include "support/engine_internals.hpp"

namespace orv {
namespace {

FramePoint point(float x, float y, float visibility) { return {x, y, visibility, 0, false, 0, 0, 0, false}; }

struct UsableCase {
    std::string name;
    FramePoint point;
    bool usable;
};

class PointUsable : public ::testing::TestWithParam<UsableCase> {};

TEST_P(PointUsable, FiniteVisibleAndInsideTheImage) { EXPECT_EQ(point_usable(GetParam().point), GetParam().usable); }

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Cases, PointUsable,
                         ::testing::Values(UsableCase{"Visibility0_59", point(0.5f, 0.5f, 0.59f), false},
                                           UsableCase{"Visibility0_6", point(0.5f, 0.5f, 0.6f), true},
                                           UsableCase{"Visibility1", point(0.5f, 0.5f, 1.0f), true},
                                           UsableCase{"VisibilityAbove1", point(0.5f, 0.5f, 1.01f), false},
                                           UsableCase{"X1", point(1.0f, 0.5f, 0.9f), true},
                                           UsableCase{"X1_0001", point(1.0001f, 0.5f, 0.9f), false},
                                           UsableCase{"X0", point(0.0f, 0.0f, 0.9f), true},
                                           UsableCase{"NegativeY", point(0.5f, -0.001f, 0.9f), false},
                                           UsableCase{"NanX", point(nan, 0.5f, 0.9f), false},
                                           UsableCase{"NanVisibility", point(0.5f, 0.5f, nan), false},
                                           UsableCase{"InfiniteY", point(0.5f, inf, 0.9f), false}),
                         [](const auto& param) { return param.param.name; });

TEST(BodyPoint, HeadIsTheMidpointOfUsableEars) {
    Frame frame;
    frame.points[7] = {0.40f, 0.30f, 0.9f, 0.2f, true, 1.0f, 2.0f, 3.0f, true};
    frame.points[8] = {0.50f, 0.32f, 0.7f, 0.4f, true, 3.0f, 4.0f, 5.0f, false};
    const FramePoint head = body_point(frame, 33);
    EXPECT_FLOAT_EQ(head.x, 0.45f);
    EXPECT_FLOAT_EQ(head.y, 0.31f);
    EXPECT_FLOAT_EQ(head.visibility, 0.7f);
    EXPECT_TRUE(head.has_z);
    EXPECT_FLOAT_EQ(head.z, 0.3f);
    EXPECT_FALSE(head.has_world);
    EXPECT_EQ(head.world_x, 0.0f);
}

TEST(BodyPoint, HeadFallsBackToTheNoseAsStored) {
    Frame frame;
    frame.points[0] = {0.47f, 0.2f, 0.3f, 0.1f, true, 0, 0, 0, false};
    frame.points[7] = point(0.40f, 0.30f, 0.9f);
    frame.points[8] = point(0.50f, 0.32f, 0.5f);
    const FramePoint head = body_point(frame, 33);
    EXPECT_FLOAT_EQ(head.x, 0.47f);
    EXPECT_FLOAT_EQ(head.visibility, 0.3f);
    EXPECT_TRUE(head.has_z);
}

TEST(BodyPoint, OutOfRangeIndicesGiveAZeroPoint) {
    Frame frame;
    for (auto& p : frame.points) p = point(0.5f, 0.5f, 1.0f);
    for (const std::int32_t index : {-1, 34, 1000}) {
        const FramePoint p = body_point(frame, index);
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.visibility, 0.0f);
        EXPECT_FALSE(p.has_z);
        EXPECT_FALSE(point_usable(p));
    }
    EXPECT_FLOAT_EQ(body_point(frame, 32).x, 0.5f);
}

class Projecting : public ::testing::Test {
protected:
    Engine engine{Configuration{}};
    Frame frame;
    Grid grid;

    void SetUp() override {
        frame.aspect = 2.0f;
        grid.valid = true;
        grid.origin = {1.0f, 0.4f};
        grid.axis = {1.0f, 0.0f};
        grid.scale = 0.04f;
        // As if the inputs read every landmark in both spaces.
        std::vector<std::int32_t> all(projected_landmark_count);
        std::iota(all.begin(), all.end(), 0);
        internals(engine).lanes = {all, all};
        internals(engine).point_lanes = all;
    }

    const Projection& project(bool body, bool mirrored) {
        EngineInternals::place_points(engine, frame, mirrored ? 1 : 0);
        return EngineInternals::project_frame(engine, grid, body, mirrored);
    }

    // Projects the current frame as the next pass, after a pass over `last`: placing the points keeps the
    // last pass's as the previous ones.
    const Projection& project_after(const Frame& last) {
        EngineInternals::place_points(engine, last, 0);
        internals(engine).projected.fill(false);
        return project(true, false);
    }
};

TEST_F(Projecting, LandmarksMapIntoTheGrid) {
    frame.points[15] = point(0.56f, 0.48f, 0.9f);  // image (1.12, 0.48): three cells right, two down
    const Projection& p = project(true, false);
    EXPECT_TRUE(p.visible[15]);
    EXPECT_FALSE(p.visible[16]);
    EXPECT_FLOAT_EQ(internals(engine).sides[0].position[15].x, 1.12f);
    EXPECT_NEAR(p.local[15].x, 7.5f, 1e-4f);
    EXPECT_NEAR(p.local[15].y, 5.5f, 1e-4f);
}

TEST_F(Projecting, MirroredSideSwapsLandmarksAndReflects) {
    frame.points[16] = point(0.53f, 0.4f, 0.9f);  // right wrist at grid x 6.0
    frame.points[15] = point(0.2f, 0.4f, 0.3f);
    const Projection& p = project(false, true);
    EXPECT_TRUE(p.visible[15]);
    EXPECT_FALSE(p.visible[16]);
    EXPECT_NEAR(p.local[15].x, 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(internals(engine).sides[1].position[15].x, 1.06f);  // the source point, not reflected
}

TEST_F(Projecting, EachSlotIsComputedOncePerPass) {
    frame.points[15] = point(0.5f, 0.4f, 0.9f);
    const Projection& live = project(true, false);
    EXPECT_EQ(&live, &internals(engine).projections[2]);
    EXPECT_EQ(&project(false, true), &internals(engine).projections[1]);
    EXPECT_EQ(internals(engine).projected, (std::array<bool, 4>{false, true, true, false}));
    // A cached slot is returned unchanged even if the frame moved.
    frame.points[15] = point(0.6f, 0.4f, 0.9f);
    EXPECT_NEAR(project(true, false).local[15].x, 4.5f, 1e-4f);
}

TEST_F(Projecting, HeadPointIsProjectedAt33) {
    frame.points[7] = point(0.45f, 0.2f, 0.9f);
    frame.points[8] = point(0.55f, 0.2f, 0.9f);
    const Projection& p = project(true, false);
    EXPECT_TRUE(p.visible[33]);
    EXPECT_NEAR(p.local[33].x, 4.5f, 1e-4f);
    EXPECT_NEAR(p.local[33].y, -1.5f, 1e-4f);
}

// A landmark passes through regions when it moved more than jitter (0.025 cells) and less than a glitch
// (2.8 cells) since the last pass, in which it was visible too; `before` is its last position in this grid.
struct MovementCase {
    std::string name;
    float last_x;  // image x of the left wrist in the last pass (one cell is 0.02 in x at aspect 2)
    float last_visibility;
    bool passing;
};

class ProjectingMovement : public Projecting, public ::testing::WithParamInterface<MovementCase> {};

TEST_P(ProjectingMovement, CountsOnlyPlausibleMovement) {
    Frame last = frame;
    last.points[15] = point(GetParam().last_x, 0.48f, GetParam().last_visibility);
    frame.points[15] = point(0.56f, 0.48f, 0.9f);
    const Projection& p = project_after(last);
    EXPECT_EQ(p.passing[15], GetParam().passing);
    EXPECT_NEAR(p.before[15].x, (2.0f * GetParam().last_x - 1.0f) / 0.04f + 4.5f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProjectingMovement,
                         ::testing::Values(MovementCase{"OneCell", 0.54f, 0.9f, true},
                                           MovementCase{"Jitter", 0.5599f, 0.9f, false},
                                           MovementCase{"Glitch", 0.5f, 0.9f, false},
                                           MovementCase{"UnseenBefore", 0.54f, 0.3f, false}),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace orv
