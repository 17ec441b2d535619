#include "engine/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace orv {
namespace {

Grid grid_at(Vec2 origin, Vec2 axis, float scale) {
    Grid g;
    g.valid = true;
    g.origin = origin;
    g.axis = axis;
    g.scale = scale;
    return g;
}

TEST(Grid, OriginMapsToShoulderCentreCell) {
    const float s = std::sqrt(0.5f);
    for (const Grid& g : {grid_at({0.3f, 0.4f}, {1, 0}, 0.1f), grid_at({1.2f, 0.1f}, {s, s}, 0.03f)}) {
        const Vec2 q = g.local(g.origin);
        EXPECT_FLOAT_EQ(q.x, 4.5f);
        EXPECT_FLOAT_EQ(q.y, 3.5f);
    }
}

TEST(Grid, AxisAlignedUnitSteps) {
    const Grid g = grid_at({0.5f, 0.5f}, {1, 0}, 0.1f);
    const Vec2 right = g.local({0.6f, 0.5f});
    EXPECT_NEAR(right.x, 5.5f, 1e-5f);
    EXPECT_NEAR(right.y, 3.5f, 1e-5f);
    const Vec2 below = g.local({0.5f, 0.6f});
    EXPECT_NEAR(below.x, 4.5f, 1e-5f);
    EXPECT_NEAR(below.y, 4.5f, 1e-5f);
}

TEST(Grid, MetricInvertsLocalOnARotatedGrid) {
    const Grid g = grid_at({0.7f, 0.3f}, {0.8f, -0.6f}, 0.05f);
    for (const Vec2 p : {Vec2{0.1f, 0.9f}, Vec2{0.7f, 0.3f}, Vec2{1.5f, -0.2f}}) {
        const Vec2 back = g.metric(g.local(p));
        EXPECT_NEAR(back.x, p.x, 1e-5f);
        EXPECT_NEAR(back.y, p.y, 1e-5f);
    }
}

TEST(Cell, LeftAndTopEdgesInsideRightAndBottomOutside) {
    const Cell c{2, 3, 2, 1};
    EXPECT_TRUE(c.contains({2.0f, 3.0f}));
    EXPECT_TRUE(c.contains({3.999f, 3.999f}));
    EXPECT_FALSE(c.contains({4.0f, 3.5f}));
    EXPECT_FALSE(c.contains({3.0f, 4.0f}));
    EXPECT_FALSE(c.contains({1.999f, 3.5f}));
    EXPECT_FALSE(c.contains({NAN, 3.5f}));
    const Cell negative{-9, -9, 1, 1};
    EXPECT_TRUE(negative.contains({-9.0f, -8.5f}));
    EXPECT_FALSE(negative.contains({-8.0f, -8.5f}));
}

TEST(Distance, IsEuclidean) { EXPECT_FLOAT_EQ(distance({0, 0}, {3, 4}), 5.0f); }

// distance() writes the C library's hypotf out inline; every result must be the library's, bit for bit,
// including the overflowing, tiny and non-finite ones.
TEST(Distance, IsTheLibraryHypotBitForBit) {
    const float special[] = {0.0f, -0.0f, 1e-45f, 1.17549435e-38f, 1e-20f, 0.025f, 1.0f, 2.8f, 4.5f, 1e19f,
                             1.8e19f, 3.4028235e38f, INFINITY, -INFINITY, NAN};
    const auto same = [](float x, float y) {
        const float expected = std::hypot(x, y);
        const float got = distance({x, y}, {0.0f, 0.0f});
        return std::memcmp(&expected, &got, sizeof got) == 0 || (std::isnan(expected) && std::isnan(got));
    };
    for (const float x : special) {
        for (const float y : special) {
            EXPECT_TRUE(same(x, y)) << x << ' ' << y;
            EXPECT_TRUE(same(-x, y)) << -x << ' ' << y;
        }
    }
    std::mt19937 random(16);
    std::uniform_int_distribution<std::uint32_t> bits;
    std::uniform_real_distribution<float> near(-12.0f, 12.0f);
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t a = bits(random);
        const std::uint32_t b = bits(random);
        float x;
        float y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        mismatches += !same(x, y);
        mismatches += !same(near(random), near(random));
    }
    EXPECT_EQ(mismatches, 0);
}

struct CrossingCase {
    const char* name;
    Vec2 a;
    Vec2 b;
    Cell cell;
    float expected;
};

class Crossing : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(Crossing, EntersAtParameter) {
    const auto& c = GetParam();
    EXPECT_FLOAT_EQ(crossing(c.a, c.b, c.cell), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, Crossing,
    ::testing::Values(CrossingCase{"WhollyInside", {1.2f, 1.2f}, {1.8f, 1.7f}, {1, 1, 1, 1}, 0.0f},
                    CrossingCase{"EntersHalfway", {0.0f, 1.5f}, {2.0f, 1.5f}, {1, 1, 2, 1}, 0.5f},
                    CrossingCase{"EntersHalfwayVertically", {1.5f, 0.0f}, {1.5f, 2.0f}, {1, 1, 1, 3}, 0.5f},
                    CrossingCase{"Diagonal", {0.0f, 0.0f}, {4.0f, 4.0f}, {2, 1, 1, 3}, 0.5f},
                    CrossingCase{"PassesBeside", {0.0f, 0.5f}, {3.0f, 0.5f}, {1, 1, 1, 1}, -1.0f},
                    CrossingCase{"StopsShort", {0.0f, 1.5f}, {0.9f, 1.5f}, {1, 1, 1, 1}, -1.0f},
                    CrossingCase{"PointInside", {1.5f, 1.5f}, {1.5f, 1.5f}, {1, 1, 1, 1}, 0.0f},
                    CrossingCase{"PointOnLeftTopEdge", {1.0f, 1.0f}, {1.0f, 1.0f}, {1, 1, 1, 1}, 0.0f},
                    CrossingCase{"PointOnRightEdge", {2.0f, 1.5f}, {2.0f, 1.5f}, {1, 1, 1, 1}, -1.0f},
                    CrossingCase{"PointOnBottomEdge", {1.5f, 2.0f}, {1.5f, 2.0f}, {1, 1, 1, 1}, -1.0f},
                    CrossingCase{"VerticalOutsideColumn", {3.0f, 0.0f}, {3.0f, 3.0f}, {1, 1, 2, 1}, -1.0f},
                    CrossingCase{"HorizontalOnBottomEdge", {0.0f, 2.0f}, {3.0f, 2.0f}, {1, 1, 1, 1}, -1.0f},
                    CrossingCase{"TouchesRightEdgeAtEnd", {4.0f, 1.5f}, {2.0f, 1.5f}, {1, 1, 1, 1}, 1.0f},
                    CrossingCase{"LeavesCell", {1.5f, 1.5f}, {5.0f, 1.5f}, {1, 1, 1, 1}, 0.0f}),
    [](const ::testing::TestParamInfo<CrossingCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace orv
