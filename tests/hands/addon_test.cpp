/*
 * Checks which hands valid() accepts and that addon_name() returns a fixed text. Every validity
 * case starts from the same open hand, applies one change to it and compares the verdict, so a
 * failure points to a single field.
 */
#include "hands/addon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hand_scene.hpp"

namespace orv::hands {
namespace {

struct ValidCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    void (*change)(Hand&);
    bool valid;
};

void PrintTo(const ValidCase& c, std::ostream* os) { *os << c.name; }

class HandValidity : public ::testing::TestWithParam<ValidCase> {};

TEST_P(HandValidity, Decides) {
    Hand h = test::open_hand(0.5f, 0.5f);
    GetParam().change(h);
    EXPECT_EQ(valid(h), GetParam().valid);
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The rows sit on both sides of a limit: 16 passes and 16.5 does not, for either sign. A world
// coordinate that is not a number passes even with has_world set, since validity rests on the
// image points.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandValidity,
    ::testing::Values(
        ValidCase{"unchanged", [](Hand&) {}, true},
        ValidCase{"coordinate_16", [](Hand& h) { h.image[20].x = 16.0f; }, true},
        ValidCase{"coordinate_minus_16", [](Hand& h) { h.image[3].z = -16.0f; }, true},
        ValidCase{"coordinate_16_5", [](Hand& h) { h.image[20].x = 16.5f; }, false},
        ValidCase{"coordinate_minus_16_5", [](Hand& h) { h.image[0].y = -16.5f; }, false},
        ValidCase{"nan_depth", [](Hand& h) { h.image[9].z = nan; }, false},
        ValidCase{"infinite_y", [](Hand& h) { h.image[4].y = inf; }, false},
        ValidCase{"nan_world_ignored", [](Hand& h) { h.world[2].x = nan; h.has_world = true; }, true},
        ValidCase{"score_1", [](Hand& h) { h.score = 1.0f; }, true},
        ValidCase{"score_above_1", [](Hand& h) { h.score = 1.01f; }, false},
        ValidCase{"score_negative", [](Hand& h) { h.score = -0.01f; }, false},
        ValidCase{"score_nan", [](Hand& h) { h.score = nan; }, false},
        ValidCase{"label_2", [](Hand& h) { h.label = 2; }, true},
        ValidCase{"label_3", [](Hand& h) { h.label = 3; }, false}),
    [](const ::testing::TestParamInfo<ValidCase>& param) { return std::string(param.param.name); });

TEST(AddonName, IsConstant) {
    EXPECT_EQ(addon_name(), "orv-hands");
    EXPECT_EQ(addon_name().size(), 9u);
}

}  // namespace
}  // namespace orv::hands
