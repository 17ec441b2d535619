#include "host/live/tracker_need.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::host {
namespace {

SpatialConstraint waiting_for(HandSide hand, Gesture gesture) {
    SpatialConstraint constraint;
    constraint.type = ConstraintType::interaction;
    constraint.interaction = InteractionSettings{hand, gesture, 0};
    return constraint;
}

// The body alone needs no hand tracking; every control, finger and interaction that reads a hand is said,
// in document order, in words a person reads.
TEST(TrackerNeed, SaysWhyHandsAreTracked) {
    Configuration configuration;
    EXPECT_FALSE(tracker_need(configuration).hands);
    EXPECT_TRUE(tracker_need(configuration).reasons.empty());

    configuration.hands = true;
    configuration.record_toggle = ControlBinding{Gesture::open_palm, HandSide::right};
    Motion motion;
    motion.id = "grab";
    motion.fingers.push_back(FingerConstraint{HandSide::left, Finger::pinky, FingerPose::closed, 100, 150});
    Step step;
    step.fingers.push_back(FingerConstraint{HandSide::right, Finger::index, FingerPose::extended, 100, 150});
    step.constraints.push_back(waiting_for(HandSide::left, Gesture::none));
    step.constraints.push_back(waiting_for(HandSide::right, Gesture::fist));
    motion.steps.push_back(step);
    configuration.inputs.push_back(motion);

    const TrackerNeed need = tracker_need(configuration);
    EXPECT_TRUE(need.hands);
    EXPECT_EQ(need.reasons, (std::vector<std::string>{
                                "hand tracking is switched on",
                                "the record toggle control is an open palm of the right hand",
                                "input grab reads the left hand's little finger closed",
                                "input grab reads the right hand's index finger extended",
                                "input grab waits for the left hand",
                                "input grab waits for a fist of the right hand",
                            }));
}

}  // namespace
}  // namespace orv::host
