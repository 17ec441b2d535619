#include "support/sample_configuration.hpp"

#include <string>
#include <utility>
#include <vector>

namespace orv::fuzz {
namespace {

SpatialConstraint zone(std::string id, std::int32_t landmark, Cell cell, ConstraintType type = ConstraintType::required,
                       std::int32_t order = 0) {
    SpatialConstraint k;
    k.id = std::move(id);
    k.landmark = landmark;
    k.cell = cell;
    k.type = type;
    k.order = order;
    return k;
}

Step step(std::string id, std::vector<SpatialConstraint> constraints, StepMode mode = StepMode::visited,
          std::int32_t hold_ms = 0) {
    Step s;
    s.id = std::move(id);
    s.mode = mode;
    s.constraints = std::move(constraints);
    s.hold_ms = hold_ms;
    return s;
}

Motion input(std::string id, std::string action, std::int32_t key, std::vector<Step> steps) {
    Motion m;
    m.id = std::move(id);
    m.name = m.id;
    m.action = std::move(action);
    m.steps = std::move(steps);
    m.max_duration_ms = 3000;
    m.cooldown_ms = 300;
    KeyboardAction press;
    press.keys = {key};
    m.keyboard.push_back(press);
    return m;
}

}  // namespace

Configuration sample_configuration() {
    Configuration c;
    c.hands = true;

    // Left wrist from hip height up above the head; mirrored, so the right arm counts too.
    Motion raise = input("raise_left", "jump", 0x20,
                         {step("low", {zone("hip", left_wrist, {6, 8, 4, 4})}),
                          step("high", {zone("up", left_wrist, {6, -3, 4, 4})})});
    raise.mirror = true;
    raise.constraints.push_back(zone("head_up", nose, {0, 6, 9, 6}, ConstraintType::forbidden));
    c.inputs.push_back(std::move(raise));

    // Both wrists together in front of the chest, held briefly.
    c.inputs.push_back(input("clap", "clap", 0x43,
                             {step("together",
                                   {zone("left", left_wrist, {3, 4, 3, 3}), zone("right", right_wrist, {3, 4, 3, 3})},
                                   StepMode::simultaneous, 100)}));

    // Left elbow then left wrist out to the side, in that order, with a low-priority tolerance lane.
    Motion swing = input("swing", "swing", 0x53,
                         {step("out",
                               {zone("elbow", left_elbow, {8, 2, 3, 4}, ConstraintType::required, 1),
                                zone("wrist", left_wrist, {9, 1, 4, 4}, ConstraintType::required, 2)},
                               StepMode::ordered)});
    SpatialConstraint lane = zone("lane", left_wrist, {8, 4, 4, 4});
    lane.priority = Priority::low;
    lane.tolerance_for = "wrist";
    swing.steps[0].constraints.push_back(lane);
    swing.mirror = true;
    c.inputs.push_back(std::move(swing));

    // Right hand up with the index finger extended and the middle finger closed.
    Motion point = input("point", "point", 0x50, {step("up", {zone("wrist", right_wrist, {0, 0, 3, 4})})});
    point.steps[0].fingers = {{HandSide::right, Finger::index, FingerPose::extended, 100, 150},
                              {HandSide::right, Finger::middle, FingerPose::closed, 100, 150}};
    c.inputs.push_back(std::move(point));

    // An "ok" sign shown with the left hand beside the head.
    Motion ok = input("ok_sign", "confirm", 0x0D, {});
    SpatialConstraint touch = zone("touch", left_wrist, {6, -1, 4, 4}, ConstraintType::interaction);
    touch.interaction = InteractionSettings{HandSide::left, Gesture::ok, 200};
    ok.steps.push_back(step("show", {touch}));
    c.inputs.push_back(std::move(ok));

    // Squat in the calibrated grid: hips pass a trigger line low down, then come back up.
    Motion squat = input("squat", "crouch", 0x11,
                         {step("down", {zone("line", left_hip, {4, 13, 4, 2}, ConstraintType::trigger)}),
                          step("up", {zone("stand", left_hip, {4, 9, 4, 3})})});
    squat.space = CoordinateSpace::calibrated;
    c.inputs.push_back(std::move(squat));

    // Left knee-high kick in the live body grid, mirrored, with both thumbs closed throughout.
    Motion kick = input("kick", "kick", 0x4B, {step("lift", {zone("ankle", left_ankle, {5, 11, 4, 5})})});
    kick.space = CoordinateSpace::body;
    kick.mirror = true;
    kick.fingers = {{HandSide::left, Finger::thumb, FingerPose::closed, 50, 200}};
    c.inputs.push_back(std::move(kick));

    c.restart = {Gesture::fist, HandSide::left};
    c.recalibrate = {Gesture::v, HandSide::right};
    c.record_toggle = {Gesture::thumb, HandSide::right};
    return c;
}

std::vector<Configuration> sample_configurations() {
    const Configuration sample = sample_configuration();
    std::vector<Configuration> out{sample};
    for (const Motion& motion : sample.inputs) {
        Configuration one = sample;
        one.inputs = {motion};
        out.push_back(std::move(one));
    }
    return out;
}

}  // namespace orv::fuzz
