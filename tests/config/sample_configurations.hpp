// Valid configurations for the document tests, from the smallest to one that uses every field and
// every enumeration value.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "config/model.hpp"

namespace orv::testing {

// Leaves order, fingers, tolerance_for and interaction at their model defaults. A caller asking
// for a low required or trigger entry has to set tolerance_for itself, and one asking for an
// interaction has to set the settings, or the result is not valid.
inline SpatialConstraint constraint(std::string id, std::int32_t landmark, Cell cell,
                                    ConstraintType type = ConstraintType::required,
                                    Priority priority = Priority::high) {
    SpatialConstraint result;
    result.id = std::move(id);
    result.landmark = landmark;
    result.cell = cell;
    result.type = type;
    result.priority = priority;
    return result;
}

// The braces fill the fields by position, so the order hand, finger, pose, stable, grace must
// match the declaration of FingerConstraint. The default times lie inside the accepted ranges of
// 50..500 and 0..300 ms.
inline FingerConstraint finger(HandSide hand, Finger which, FingerPose pose, std::int32_t stable_ms = 100,
                               std::int32_t grace_ms = 150) {
    return FingerConstraint{hand, which, pose, stable_ms, grace_ms};
}

inline KeyboardAction text_action(std::string text) {
    KeyboardAction action;
    action.type = KeyboardActionType::text;
    action.text = std::move(text);
    return action;
}

// The type is not set here, so this relies on a default KeyboardAction being a shortcut.
inline KeyboardAction shortcut(std::vector<std::int32_t> keys) {
    KeyboardAction action;
    action.keys = std::move(keys);
    return action;
}

// One input with one step holding one high required constraint; everything else at its default.
inline Motion minimal_input(std::string id) {
    Motion input;
    input.id = std::move(id);
    Step step;
    step.id = "step";
    step.constraints.push_back(constraint("zone", 15, Cell{0, 0, 1, 1}));
    input.steps.push_back(std::move(step));
    return input;
}

inline Configuration minimal_configuration() {
    Configuration configuration;
    configuration.inputs.push_back(minimal_input("only"));
    return configuration;
}

// Every field away from its default somewhere, every enumeration value, tolerances, interactions present
// and absent, fractional recorded points and text outside ASCII.
inline Configuration rich_configuration() {
    Configuration configuration;
    configuration.hands = true;
    // Two controls may not share a gesture on the same hand. record_toggle sits on the right hand
    // like restart, but an unbound gesture takes no part in that rule.
    configuration.restart = ControlBinding{Gesture::thumb, HandSide::right};
    configuration.recalibrate = ControlBinding{Gesture::v, HandSide::left};
    configuration.record_toggle = ControlBinding{Gesture::none, HandSide::right};
    configuration.validation_ms = 730;

    Motion wave;
    wave.id = "wave \xe2\x9c\x8b";                                  // "wave ✋"
    // The literal is split before the e because e is a hex digit: unsplit, the escape for the last
    // byte of ß would swallow it.
    wave.name = "Gr\xc3\xb6\xc3\x9f" "e \xe6\x89\x8b";             // "Größe 手"
    wave.action = "say \"hi\"\\\t\n";
    wave.mirror = true;
    wave.space = CoordinateSpace::body;
    wave.max_duration_ms = 2500;
    wave.cooldown_ms = 10000;
    wave.action_mode = ActionMode::hold;
    wave.repeat_interval_ms = 20;
    // Hold mode needs a shortcut as the last entry, so the text has to come first.
    wave.keyboard = {text_action("h\xc3\xa9llo \xf0\x9f\x98\x80"), shortcut({17, 67})};
    // Starts at -9 and spans 27, so it ends at 18 and covers the whole grid.
    SpatialConstraint whole = constraint("whole", 0, Cell{-9, -9, 27, 27});
    whole.fingers = {finger(HandSide::right, Finger::thumb, FingerPose::closed, 50, 0)};
    // Input-wide constraints may not be triggers, interactions or ordered. The low forbidden one
    // needs no tolerance target.
    wave.constraints = {whole, constraint("knee", 25, Cell{3, 12, 2, 3}, ConstraintType::forbidden, Priority::low)};
    wave.fingers = {finger(HandSide::left, Finger::pinky, FingerPose::extended, 500, 300),
                    finger(HandSide::right, Finger::ring, FingerPose::closed, 123, 45)};

    Step start;
    start.id = "start";
    start.mode = StepMode::visited;
    SpatialConstraint tolerance = constraint("hand_near", 16, Cell{1, -4, 3, 3}, ConstraintType::required, Priority::low);
    // The target must be a high constraint of the same list with the same landmark and type. Set
    // it before the list is built, because the braces copy the object.
    tolerance.tolerance_for = "hand_up";
    start.constraints = {constraint("hand_up", 16, Cell{2, -3, 1, 1}), tolerance};
    start.fingers = {finger(HandSide::left, Finger::middle, FingerPose::extended)};

    Step middle;
    middle.id = "middle";
    middle.mode = StepMode::simultaneous;
    middle.hold_ms = 1000;
    SpatialConstraint wider = constraint("head_wide", 33, Cell{3, 0, 4, 4}, ConstraintType::trigger, Priority::low);
    wider.tolerance_for = "head";
    // The low trigger is a tolerance and does not count as a second trigger, so the input stays
    // within its limit of one.
    middle.constraints = {constraint("head", 33, Cell{4, 0, 2, 2}, ConstraintType::trigger), wider,
                          constraint("head_left", 33, Cell{-9, 0, 1, 1}, ConstraintType::forbidden)};
    middle.fingers = {finger(HandSide::left, Finger::index, FingerPose::closed),
                      finger(HandSide::right, Finger::index, FingerPose::extended)};

    Step end;
    end.id = "end";
    end.mode = StepMode::ordered;
    end.hold_ms = 999;
    end.constraints = {constraint("first", 15, Cell{0, 0, 1, 1}), constraint("first_alt", 15, Cell{5, 5, 2, 1}),
                       constraint("shoulder", 12, Cell{-9, 17, 27, 1})};
    // first and first_alt share landmark 15 and order 1, which makes them alternatives, so their
    // types have to agree. The shoulder is on another landmark and takes 1024, the highest order
    // accepted.
    end.constraints[0].order = 1;
    end.constraints[1].order = 1;
    end.constraints[2].order = 1024;
    wave.steps = {start, middle, end};

    RecordedTrace wrist;
    wrist.landmark = 15;
    // The points probe the edges and the number format: -9 is still inside, 17.999 is just below
    // the excluded 18, and 2^-23 is tiny but exact as a float.
    wrist.points = {{0.1f, 2.0f}, {-9.0f, 17.999f}, {std::ldexp(1.0f, -23), 0.333333f}, {-0.0f, 12.5f}};
    RecordedTrace head;
    head.landmark = 33;
    // The head trace has no points, which is valid and has to survive as an empty trace.
    wave.recordings = {wrist, head};

    // Empty name and action come back as the id.
    Motion tap;
    tap.id = "tap";
    tap.action_mode = ActionMode::repeat;
    tap.repeat_interval_ms = 60000;
    tap.keyboard = {shortcut({65}), shortcut({65}), text_action("")};
    Step touch;
    touch.id = "touch";
    SpatialConstraint touched = constraint("nose_touch", 0, Cell{4, 1, 1, 1}, ConstraintType::interaction);
    touched.interaction = InteractionSettings{HandSide::left, Gesture::ok, 0};
    SpatialConstraint touched_wide =
        constraint("nose_touch_wide", 0, Cell{3, 0, 3, 3}, ConstraintType::interaction, Priority::low);
    // A tolerance for an interaction has to carry the same settings as its target, so they are
    // copied, not retyped.
    touched_wide.interaction = touched.interaction;
    touched_wide.tolerance_for = "nose_touch";
    touch.constraints = {touched, touched_wide};
    tap.steps = {touch};

    Motion push;
    push.id = "push";
    push.name = "Push";
    push.action = "push";
    push.action_mode = ActionMode::single_press;
    Step press;
    press.id = "press";
    press.mode = StepMode::ordered;
    SpatialConstraint fist = constraint("fist", 20, Cell{6, 4, 2, 2}, ConstraintType::interaction);
    // Both constraints use landmark 20 with order 2, so they are alternatives and count as one
    // trigger although their settings differ. Their hold times are 60000, the upper limit, and 1.
    fist.order = 2;
    fist.interaction = InteractionSettings{HandSide::right, Gesture::fist, 60000};
    SpatialConstraint palm = constraint("palm", 20, Cell{8, 4, 2, 2}, ConstraintType::interaction);
    palm.order = 2;
    palm.interaction = InteractionSettings{HandSide::left, Gesture::open_palm, 1};
    press.constraints = {fist, palm};
    push.steps = {press};
    push.recordings = {RecordedTrace{20, {{17.5f, -8.75f}}}};

    configuration.inputs = {wave, tap, push, minimal_input("plain")};
    return configuration;
}

// The configuration that reading the written document gives back: empty names and actions become the id.
inline Configuration as_read_back(Configuration configuration) {
    // Validation refuses 999 and 1001 here, so the expected value is fixed at 1000 whatever the
    // argument held. The argument is a copy, and the caller's configuration stays as it was.
    configuration.post_gesture_delay_ms = 1000;
    for (Motion& input : configuration.inputs) {
        // For the rich sample, tap gets "tap" as both name and action, while push keeps its own.
        // Applying the function twice changes nothing more.
        if (input.name.empty()) input.name = input.id;
        if (input.action.empty()) input.action = input.id;
    }
    return configuration;
}

}  // namespace orv::testing
