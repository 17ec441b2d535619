// Events and input activity as a host reads them after each update.
#include <gtest/gtest.h>

#include <string>

#include "tracker_support.hpp"

namespace orv::test {
namespace {

// Three inputs, the first and third completed by the same raised wrist, the second never.
class Events : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(tracker, nullptr) << orv_last_error();
        ASSERT_EQ(calibrate(tracker.get(), scene), 0);
    }

    int raise() {
        scene.place(right_wrist, raised_right_wrist);
        const int events = feed(tracker.get(), scene);
        scene.advance();
        return events;
    }

    int lower() {
        scene.place(right_wrist, scene::default_position(right_wrist));
        const int events = feed(tracker.get(), scene);
        scene.advance();
        return events;
    }

    TrackerPtr tracker = create(three_inputs_configuration);
    scene::Scene scene;
};

TEST_F(Events, InputsCompletingInOneFrameAreReportedInInputOrder) {
    ASSERT_EQ(raise(), 2);
    EXPECT_EQ(orv_event_count(tracker.get()), 2);
    EXPECT_STREQ(orv_event_id(tracker.get(), 0), "first");
    EXPECT_STREQ(orv_event_action(tracker.get(), 0), "one");
    EXPECT_STREQ(orv_event_id(tracker.get(), 1), "second");
    ASSERT_NE(orv_event_action(tracker.get(), 1), nullptr);
    EXPECT_STREQ(orv_event_action(tracker.get(), 1), "");
    EXPECT_EQ(orv_event_id(tracker.get(), 2), nullptr);
    EXPECT_EQ(orv_event_action(tracker.get(), 2), nullptr);
    EXPECT_EQ(orv_event_id(tracker.get(), static_cast<unsigned>(-1)), nullptr);
}

TEST_F(Events, TheViewHoldsOnlyTheLastUpdate) {
    ASSERT_EQ(raise(), 2);
    const char* id = orv_event_id(tracker.get(), 0);
    EXPECT_EQ(raise(), 0);  // still held: no new completion
    EXPECT_EQ(orv_event_count(tracker.get()), 0);
    EXPECT_EQ(orv_event_id(tracker.get(), 0), nullptr);
    EXPECT_STREQ(id, "first");  // texts live as long as the configuration

    EXPECT_EQ(lower(), 0);
    ASSERT_EQ(raise(), 2);
    EXPECT_EQ(orv_event_id(tracker.get(), 0), id);
}

TEST_F(Events, ARepeatedPacketProducesNoEvents) {
    scene.place(right_wrist, raised_right_wrist);
    const orv_packet packet = scene.packet();
    ASSERT_EQ(orv_update(tracker.get(), &packet), 2);
    EXPECT_EQ(orv_update(tracker.get(), &packet), 0);
    EXPECT_EQ(orv_event_count(tracker.get()), 0);
}

TEST_F(Events, AnInputIsActiveWhileItsEndPoseIsHeld) {
    EXPECT_EQ(orv_active(tracker.get(), 0), 0);
    ASSERT_EQ(raise(), 2);
    EXPECT_EQ(orv_active(tracker.get(), 0), 1);
    EXPECT_EQ(orv_active(tracker.get(), 1), 0);
    EXPECT_EQ(orv_active(tracker.get(), 2), 1);
    EXPECT_EQ(orv_active(tracker.get(), 3), 0);
    EXPECT_EQ(orv_active(tracker.get(), static_cast<unsigned>(-1)), 0);

    EXPECT_EQ(raise(), 0);
    EXPECT_EQ(orv_active(tracker.get(), 0), 1);
    EXPECT_EQ(lower(), 0);
    EXPECT_EQ(orv_active(tracker.get(), 0), 0);
    EXPECT_EQ(orv_active(tracker.get(), 2), 0);
}

TEST_F(Events, ActivityEndsWhenTrackingIsLost) {
    ASSERT_EQ(raise(), 2);
    scene.hide(11);
    EXPECT_EQ(feed(tracker.get(), scene), 0);
    EXPECT_EQ(orv_active(tracker.get(), 0), 0);
}

TEST_F(Events, ActivityEndsWithAReset) {
    ASSERT_EQ(raise(), 2);
    orv_reset(tracker.get(), 0);
    EXPECT_EQ(orv_active(tracker.get(), 0), 0);
    EXPECT_EQ(orv_active(tracker.get(), 2), 0);
}

TEST_F(Events, MirroredInputsAreActiveFromEitherSide) {
    const char* mirrored = R"({"schema_version": 2, "inputs": [
        {"id": "raise", "name": "", "action": "", "mirror": true,
         "steps": [{"id": "up", "constraints": [
             {"id": "wrist_up", "landmark": "right_wrist", "cell": [1, -2], "type": "required", "priority": "high"}]}]}]})";
    ASSERT_EQ(orv_load(tracker.get(), mirrored), 0);
    ASSERT_EQ(calibrate(tracker.get(), scene), 0);
    // The left wrist raised on the other side of the body is the mirror image of the configured pose.
    scene.place(15, {9.0f - raised_right_wrist.x, raised_right_wrist.y});
    ASSERT_EQ(feed(tracker.get(), scene), 1);
    EXPECT_STREQ(orv_event_id(tracker.get(), 0), "raise");
    EXPECT_EQ(orv_active(tracker.get(), 0), 1);
}

}  // namespace
}  // namespace orv::test
