/*
 * Checks how frames_from_packet splits a packet into a body frame and a hands frame while
 * filtering bad data. Body points keep their index, and a refused one is left zeroed. Hands are
 * packed together instead, so a refused hand changes the position of those after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "frame/frame.hpp"
#include "host/session/scene.hpp"

namespace orv {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// One body record and whether the point survives filing.
struct PointCase {
    std::string name;
    orv_body_landmark record;
    bool kept;
};

class PointFiling : public ::testing::TestWithParam<PointCase> {};

// Bad x, y or visibility rejects the whole point. Bad depth or world data only clears has_z or
// has_world, and the rest of the point stays usable.
TEST_P(PointFiling, KeepsOnlyPointsInRange) {
    scene::Scene scene;
    scene.set_raw(15, GetParam().record);
    Frame body;
    hands::Frame hands;
    frames_from_packet(scene.packet(), body, hands);
    const FramePoint& p = body.points[15];
    if (!GetParam().kept) {
        EXPECT_EQ(p.x, 0.0f);
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_EQ(p.visibility, 0.0f);
        EXPECT_FALSE(p.has_z);
        EXPECT_FALSE(p.has_world);
        return;
    }
    EXPECT_EQ(p.x, GetParam().record.x);
    EXPECT_EQ(p.y, GetParam().record.y);
    EXPECT_EQ(p.visibility, GetParam().record.visibility);
    EXPECT_EQ(p.has_z, std::isfinite(GetParam().record.z));
    EXPECT_EQ(p.has_world, GetParam().record.world_flag == 1.0f && std::isfinite(GetParam().record.world_x));
}

// Values run x, y, z, visibility, three world coordinates, world flag. The limits 0 and 1 are
// inside the range, and a flag of 0.5 does not count as set.
INSTANTIATE_TEST_SUITE_P(
    Records, PointFiling,
    ::testing::Values(PointCase{"Plain", {0.4f, 0.5f, -0.1f, 0.9f, 0.1f, 0.2f, 0.3f, 1.0f}, true},
                      PointCase{"Edges", {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}, true},
                      PointCase{"NoDepth", {0.4f, 0.5f, nan, 0.9f, 0.1f, 0.2f, 0.3f, 1.0f}, true},
                      PointCase{"WorldNotFinite", {0.4f, 0.5f, 0.0f, 0.9f, nan, 0.2f, 0.3f, 1.0f}, true},
                      PointCase{"WorldFlagNotOne", {0.4f, 0.5f, 0.0f, 0.9f, 0.1f, 0.2f, 0.3f, 0.5f}, true},
                      PointCase{"XOutside", {1.01f, 0.5f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f}, false},
                      PointCase{"YNegative", {0.4f, -0.01f, 0.0f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f}, false},
                      PointCase{"VisibilityNaN", {0.4f, 0.5f, 0.0f, nan, 0.0f, 0.0f, 0.0f, 0.0f}, false}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(HandFiling, DropsRefusedHandsAndMovesLaterOnesUp) {
    scene::Scene scene;
    scene.show_hand(HandSide::left, Gesture::fist).show_hand(HandSide::right, Gesture::open_palm);
    orv_packet packet = scene.packet();
    // Copied before the packet is altered, to identify the hand that ends up in slot 0.
    const orv_hand second = packet.hands[1];
    packet.hands[0].landmarks[3].x = nan;
    // Binary 10 marks only the packet's second hand. That hand is filed first and still has world
    // data, so the mask follows packet positions, not filed ones.
    packet.hand_world_mask = 2;
    Frame body;
    hands::Frame hands;
    frames_from_packet(packet, body, hands);
    ASSERT_EQ(hands.count, 1u);
    EXPECT_EQ(hands.hands[0].image[5].x, second.landmarks[5].x);
    EXPECT_TRUE(hands.hands[0].has_world);
    EXPECT_EQ(hands.timestamp_ms, packet.timestamp_ms);
    EXPECT_EQ(body.sequence, packet.sequence);
    EXPECT_EQ(body.fingers[0][1].confidence, 0.0f);  // observations are derived elsewhere

    // The same output objects are reused, so the count of 1 from the previous call must be
    // overwritten.
    packet.hand_count = 3;  // more than a packet can hold: no hands at all
    frames_from_packet(packet, body, hands);
    EXPECT_EQ(hands.count, 0u);
}

}  // namespace
}  // namespace orv
