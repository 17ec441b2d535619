#include "host/session/scene.hpp"

#include "hands/fingers.hpp"
#include "session/gesture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace orv::scene {
namespace {

// The grid an engine fits to the frame's shoulders: midpoint, shoulder line, a fifth of the width.
Grid fitted_grid(const Frame& frame) {
    const FramePoint& l = frame.points[11];
    const FramePoint& r = frame.points[12];
    const Vec2 left{l.x * frame.aspect, l.y};
    const Vec2 right{r.x * frame.aspect, r.y};
    const float width = distance(left, right);
    Grid g;
    g.valid = true;
    g.origin = {(left.x + right.x) / 2, (left.y + right.y) / 2};
    g.axis = {(left.x - right.x) / width, (left.y - right.y) / width};
    g.scale = width / 5;
    return g;
}

Vec2 image_position(const Frame& frame, int landmark) {
    const FramePoint& p = frame.points[static_cast<std::size_t>(landmark)];
    return {p.x * frame.aspect, p.y};
}

struct StandCase {
    std::string name;
    float aspect;
    Vec2 mid;
    float width;
};

class SceneGrid : public ::testing::TestWithParam<StandCase> {};

TEST_P(SceneGrid, PlacedPointsComeBackAtTheirGridPositions) {
    const StandCase& c = GetParam();
    SceneSetup setup;
    setup.aspect = c.aspect;
    Scene scene(setup);
    scene.stand_at(c.mid, c.width);
    scene.place(15, {8.0f, 1.0f}).place(16, 0.5f, 6.25f).place(0, {4.5f, -1.0f});

    const Frame frame = scene.frame();
    const Grid fitted = fitted_grid(frame);
    EXPECT_NEAR(fitted.scale, c.width / 5, 1e-6);
    EXPECT_NEAR(fitted.axis.x, 1.0f, 1e-6);
    EXPECT_NEAR(fitted.axis.y, 0.0f, 1e-6);
    for (int landmark : {0, 11, 12, 15, 16, 23, 27}) {
        const Vec2 q = fitted.local(image_position(frame, landmark));
        EXPECT_NEAR(q.x, scene.position(landmark).x, 1e-3) << landmark;
        EXPECT_NEAR(q.y, scene.position(landmark).y, 1e-3) << landmark;
        EXPECT_EQ(frame.points[static_cast<std::size_t>(landmark)].visibility, 1.0f);
    }
    const Vec2 shoulders = fitted.local(scene.grid().origin);
    EXPECT_NEAR(shoulders.x, 4.5f, 1e-4);
    EXPECT_NEAR(shoulders.y, 3.5f, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Stands, SceneGrid,
                         ::testing::Values(StandCase{"Landscape", 16.0f / 9.0f, {0.9f, 0.3f}, 0.15f},
                                           StandCase{"Portrait", 0.5625f, {0.28f, 0.35f}, 0.1f},
                                           StandCase{"OffCentreWide", 4.0f / 3.0f, {0.5f, 0.2f}, 0.2f}),
                         [](const ::testing::TestParamInfo<StandCase>& p) { return p.param.name; });

TEST(Scene, DefaultPoseIsUprightAndInsideTheImage) {
    const Scene scene;
    const orv_packet packet = scene.packet();
    EXPECT_LT(packet.body[12].x, packet.body[11].x);  // user's right shoulder on the image left
    EXPECT_EQ(packet.body[11].y, packet.body[12].y);
    for (int i = 0; i < 33; ++i) {
        EXPECT_GE(packet.body[i].x, 0.0f) << i;
        EXPECT_LE(packet.body[i].x, 1.0f) << i;
        EXPECT_GE(packet.body[i].y, 0.0f) << i;
        EXPECT_LE(packet.body[i].y, 1.0f) << i;
        EXPECT_EQ(packet.body[i].world_flag, 1.0f);
    }
    EXPECT_LT(packet.body[0].y, packet.body[11].y);   // head above shoulders
    EXPECT_LT(packet.body[11].y, packet.body[23].y);  // shoulders above hips
    EXPECT_LT(packet.body[23].y, packet.body[27].y);  // hips above ankles
}

TEST(Scene, HiddenAndOutOfImagePointsAreFiledAsTheInterfaceDoes) {
    Scene scene;
    scene.hide(13).set_visibility(14, 0.59f).place(27, {4.5f, 60.0f});
    orv_body_landmark odd{};
    odd.x = 0.5f;
    odd.y = 0.5f;
    odd.z = NAN;
    odd.visibility = 0.9f;
    scene.set_raw(0, odd);

    const Frame frame = scene.frame();
    EXPECT_EQ(frame.points[13].visibility, 0.0f);
    EXPECT_FLOAT_EQ(frame.points[14].visibility, 0.59f);
    EXPECT_EQ(frame.points[27].visibility, 0.0f);  // below the image: refused, all zero
    EXPECT_FALSE(frame.points[27].has_world);
    EXPECT_FALSE(frame.points[0].has_z);
    EXPECT_FALSE(frame.points[0].has_world);
    EXPECT_EQ(frame.points[0].visibility, 0.9f);

    scene.place(13, scene.position(13));
    EXPECT_EQ(scene.frame().points[13].visibility, 1.0f);
}

TEST(Scene, TimeAndSequenceAdvanceTogether) {
    SceneSetup setup;
    setup.start_ms = 500;
    setup.step_ms = 40;
    Scene scene(setup);
    EXPECT_EQ(scene.frame().timestamp_ms, 500);
    EXPECT_EQ(scene.frame().sequence, 1u);
    scene.advance().advance(100);
    const orv_packet packet = scene.packet();
    EXPECT_EQ(packet.timestamp_ms, 640);
    EXPECT_EQ(packet.sequence, 3u);
    EXPECT_EQ(scene.hands_frame().timestamp_ms, 640);
    EXPECT_EQ(scene.hands_frame().sequence, 3u);
}

TEST(Scene, CalibrationHoldCoversASecondAndTenFrames) {
    for (const std::int64_t step : {33, 200}) {
        SceneSetup setup;
        setup.step_ms = step;
        Scene scene(setup);
        std::vector<std::int64_t> times;
        scene.calibrate([&](const Scene& s) { times.push_back(s.now()); });
        ASSERT_GE(times.size(), 10u);
        EXPECT_GE(times.back() - times.front(), 1000);
        // One frame fewer would not have been enough.
        EXPECT_TRUE(times[times.size() - 2] - times.front() < 1000 || times.size() == 10);
        EXPECT_EQ(scene.now(), times.back());
    }
}

std::string gesture_case_name(const ::testing::TestParamInfo<Gesture>& p) {
    static const char* const names[] = {"none", "thumb", "v", "ok", "open_palm", "fist"};
    return names[static_cast<int>(p.param)];
}

class SceneHands : public ::testing::TestWithParam<Gesture> {};

TEST_P(SceneHands, HandSitsAtItsSideWristWithItsNominalObservations) {
    Scene scene;
    scene.place(16, {1.0f, 2.0f});
    scene.show_hand(HandSide::right, GetParam()).show_hand(HandSide::left, Gesture::fist);
    const orv_packet packet = scene.packet();
    ASSERT_EQ(packet.hand_count, 2u);
    EXPECT_EQ(packet.hand_world_mask, 3u);
    EXPECT_FLOAT_EQ(packet.hands[0].landmarks[0].x, packet.body[16].x);
    EXPECT_FLOAT_EQ(packet.hands[0].landmarks[0].y, packet.body[16].y);
    EXPECT_FLOAT_EQ(packet.hands[1].landmarks[0].x, packet.body[15].x);

    const HandShape shape = hand_shape(GetParam());
    const Frame frame = scene.frame();
    for (std::size_t f = 0; f < finger_count; ++f) {
        EXPECT_EQ(frame.fingers[1][f].value, shape.extended[f] ? 1.0f : 0.0f);
        EXPECT_EQ(frame.fingers[1][f].confidence, 1.0f);
        EXPECT_EQ(frame.fingers[0][f].value, 0.0f);
    }
    EXPECT_EQ(frame.contacts[1].confidence, 1.0f);
    if (GetParam() == Gesture::ok) {
        EXPECT_LE(frame.contacts[1].ratio, 0.25f);
    } else {
        EXPECT_GT(frame.contacts[1].ratio, 0.25f);
    }
    EXPECT_EQ(scene.hands_frame().count, 2u);
}

TEST_P(SceneHands, LibraryMeasuresTheShownGestureOnTheRightSide) {
    Scene scene;
    scene.place(15, {8.5f, 2.0f}).show_hand(HandSide::left, GetParam()).show_hand(HandSide::right, Gesture::none);
    const Frame frame = scene.frame();
    const hands::HandObservations seen = hands::hand_observations(scene.hands_frame(), frame);
    EXPECT_EQ(seen.slots[0], 0);
    EXPECT_EQ(seen.slots[1], 1);
    for (std::size_t side = 0; side < side_count; ++side) {
        for (std::size_t f = 0; f < finger_count; ++f) {
            EXPECT_NEAR(seen.fingers[side][f].value, frame.fingers[side][f].value, 1e-4) << side << f;
            EXPECT_EQ(seen.fingers[side][f].confidence, frame.fingers[side][f].confidence);
        }
        EXPECT_NEAR(seen.contacts[side].ratio, frame.contacts[side].ratio, 1e-3);
    }
    EXPECT_EQ(observed_gesture(seen.fingers[0], seen.contacts[0]), GetParam());
    EXPECT_EQ(observed_gesture(seen.fingers[1], seen.contacts[1]), Gesture::none);
}

INSTANTIATE_TEST_SUITE_P(Gestures, SceneHands,
                         ::testing::Values(Gesture::thumb, Gesture::v, Gesture::ok, Gesture::open_palm, Gesture::fist),
                         gesture_case_name);

TEST(Scene, ObservationOverridesAndHiddenHands) {
    Scene scene;
    scene.show_hand(HandSide::left, Gesture::open_palm).observe(HandSide::left, Finger::ring, 0.5f, 0.7f);
    scene.observe_contact(HandSide::right, 0.1f);
    Frame frame = scene.frame();
    EXPECT_EQ(frame.fingers[0][3].value, 0.5f);
    EXPECT_EQ(frame.fingers[0][3].confidence, 0.7f);
    EXPECT_EQ(frame.fingers[0][2].value, 1.0f);
    EXPECT_EQ(frame.contacts[1].ratio, 0.1f);

    scene.clear_observations().hide_hand(HandSide::left);
    frame = scene.frame();
    EXPECT_EQ(frame.fingers[0][3].confidence, 0.0f);
    EXPECT_EQ(frame.contacts[1].confidence, 0.0f);
    EXPECT_EQ(scene.packet().hand_count, 0u);
}

}  // namespace
}  // namespace orv::scene
