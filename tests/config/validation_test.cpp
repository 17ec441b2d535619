#include "config/motion_validation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orv {
namespace {

// A valid configuration: one input "wave" with one step "s1" holding one high required constraint.
Configuration baseline() {
    Configuration config;
    Motion input;
    input.id = "wave";
    Step step;
    step.id = "s1";
    SpatialConstraint c;
    c.id = "c1";
    step.constraints.push_back(c);
    input.steps.push_back(step);
    config.inputs.push_back(input);
    return config;
}

Motion& input0(Configuration& config) { return config.inputs[0]; }
Step& step0(Configuration& config) { return config.inputs[0].steps[0]; }
SpatialConstraint& c1(Configuration& config) { return step0(config).constraints[0]; }

SpatialConstraint constraint(std::string id, std::int32_t landmark = 15,
                             ConstraintType type = ConstraintType::required,
                             Priority priority = Priority::high, std::int32_t order = 0) {
    SpatialConstraint c;
    c.id = std::move(id);
    c.landmark = landmark;
    c.type = type;
    c.priority = priority;
    c.order = order;
    if (type == ConstraintType::interaction) c.interaction = InteractionSettings{HandSide::left, Gesture::fist, 0};
    return c;
}

SpatialConstraint tolerance(std::string id, std::string target, std::int32_t landmark = 15,
                            ConstraintType type = ConstraintType::required) {
    SpatialConstraint c = constraint(std::move(id), landmark, type, Priority::low);
    c.tolerance_for = std::move(target);
    return c;
}

FingerConstraint finger(HandSide hand, Finger which, FingerPose pose = FingerPose::extended) {
    FingerConstraint f;
    f.hand = hand;
    f.finger = which;
    f.pose = pose;
    return f;
}

std::vector<FingerConstraint> all_ten_fingers() {
    std::vector<FingerConstraint> out;
    for (int h = 0; h < 2; ++h)
        for (int f = 0; f < 5; ++f) out.push_back(finger(static_cast<HandSide>(h), static_cast<Finger>(f)));
    return out;
}

KeyboardAction keys(std::vector<std::int32_t> codes) {
    KeyboardAction a;
    a.keys = std::move(codes);
    return a;
}

KeyboardAction text(std::string s) {
    KeyboardAction a;
    a.type = KeyboardActionType::text;
    a.text = std::move(s);
    return a;
}

Step step_with(std::string id, std::vector<SpatialConstraint> list, StepMode mode = StepMode::visited) {
    Step s;
    s.id = std::move(id);
    s.mode = mode;
    s.constraints = std::move(list);
    return s;
}

// Message of the failure, or "" when the configuration is accepted.
std::string failure(const Configuration& config) {
    try {
        validate(config);
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

struct Case {
    const char* name;
    std::function<void(Configuration&)> mutate;
    std::string error;  // "" when accepted
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Validate : public ::testing::TestWithParam<Case> {};

TEST_P(Validate, ReportsTheFirstFailingRule) {
    Configuration config = baseline();
    GetParam().mutate(config);
    EXPECT_EQ(failure(config), GetParam().error);
}

std::string case_name(const ::testing::TestParamInfo<Case>& p) { return p.param.name; }

TEST(Validate, BaselineAndDefaultsAreAccepted) {
    EXPECT_EQ(failure(Configuration{}), "");
    EXPECT_EQ(failure(baseline()), "");
}

// --- Configuration-wide rules -------------------------------------------------------------

const std::string timing = "Invalid control timing";
const std::string binding = "Invalid control binding";
const std::string conflict = "Each hand gesture can control only one action; choose a different binding";

void add_inputs(Configuration& config, int total) {
    while (static_cast<int>(config.inputs.size()) < total) {
        Motion copy = config.inputs.back();
        copy.id = "input" + std::to_string(config.inputs.size());
        config.inputs.push_back(copy);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Configuration, Validate,
    ::testing::Values(
        Case{"SixtyFourInputs", [](auto& c) { add_inputs(c, 64); }, ""},
        Case{"SixtyFiveInputsBeforeAnythingElse",
             [](auto& c) {
                 add_inputs(c, 65);
                 input0(c).id = "";
                 c.post_gesture_delay_ms = 0;
             },
             "Maximum 64 inputs"},
        Case{"PostGestureDelay999", [](auto& c) { c.post_gesture_delay_ms = 999; }, timing},
        Case{"PostGestureDelay1001", [](auto& c) { c.post_gesture_delay_ms = 1001; }, timing},
        Case{"Validation100", [](auto& c) { c.validation_ms = 100; }, ""},
        Case{"Validation1000", [](auto& c) { c.validation_ms = 1000; }, ""},
        Case{"Validation99", [](auto& c) { c.validation_ms = 99; }, timing},
        Case{"Validation1001", [](auto& c) { c.validation_ms = 1001; }, timing},
        Case{"TimingBeforeBindings",
             [](auto& c) {
                 c.validation_ms = 99;
                 c.restart.hand = static_cast<HandSide>(5);
             },
             timing},
        Case{"RestartGestureOutOfRange", [](auto& c) { c.restart.gesture = static_cast<Gesture>(99); }, binding},
        Case{"RecalibrateGestureNegative", [](auto& c) { c.recalibrate.gesture = static_cast<Gesture>(-1); }, binding},
        Case{"RecordToggleHandOutOfRange", [](auto& c) { c.record_toggle.hand = static_cast<HandSide>(2); }, binding},
        Case{"EveryGestureAndHandAccepted",
             [](auto& c) {
                 c.restart = {Gesture::fist, HandSide::right};
                 c.recalibrate = {Gesture::open_palm, HandSide::left};
                 c.record_toggle = {Gesture::thumb, HandSide::right};
             },
             ""},
        Case{"BindingValuesBeforeConflicts",
             [](auto& c) {
                 c.restart = {Gesture::ok, HandSide::left};
                 c.recalibrate = {Gesture::ok, HandSide::left};
                 c.record_toggle.gesture = static_cast<Gesture>(6);
             },
             binding},
        Case{"SameGestureOtherHand",
             [](auto& c) {
                 c.restart = {Gesture::v, HandSide::left};
                 c.recalibrate = {Gesture::v, HandSide::right};
             },
             ""},
        Case{"RestartAndRecalibrateClash",
             [](auto& c) { c.restart = c.recalibrate = {Gesture::v, HandSide::right}; }, conflict},
        Case{"RestartAndRecordToggleClash",
             [](auto& c) { c.restart = c.record_toggle = {Gesture::fist, HandSide::left}; }, conflict},
        Case{"RecalibrateAndRecordToggleClash",
             [](auto& c) { c.recalibrate = c.record_toggle = {Gesture::ok, HandSide::left}; }, conflict},
        Case{"TwoUnboundOnSameHand",
             [](auto& c) {
                 c.restart = c.recalibrate = {Gesture::none, HandSide::right};
             },
             ""},
        Case{"ConflictBeforeInputs",
             [](auto& c) {
                 c.restart = c.recalibrate = {Gesture::v, HandSide::right};
                 input0(c).id = "";
             },
             conflict}),
    case_name);

// --- Input rules --------------------------------------------------------------------------

const std::string input_ids = "Input IDs must be nonempty and unique";
const std::string parameters = "Invalid input parameters";
const std::string action_mode = "Invalid action mode or repeat interval (20..60000 ms)";
const std::string hold_shortcut = "Hold requires a final shortcut; preceding text/actions run once";
const std::string step_count = "Generic inputs need 1..64 steps";
const std::string belong_to_steps = "Triggers and order groups belong to steps";

INSTANTIATE_TEST_SUITE_P(
    Input, Validate,
    ::testing::Values(
        Case{"Id80Bytes", [](auto& c) { input0(c).id = std::string(80, 'i'); }, ""},
        Case{"Id81Bytes", [](auto& c) { input0(c).id = std::string(81, 'i'); }, input_ids},
        Case{"IdEmpty", [](auto& c) { input0(c).id.clear(); }, input_ids},
        Case{"IdRepeated", [](auto& c) { c.inputs.push_back(c.inputs[0]); }, input_ids},
        Case{"IdsDifferByCase",
             [](auto& c) {
                 c.inputs.push_back(c.inputs[0]);
                 c.inputs[1].id = "Wave";
             },
             ""},
        Case{"IdBeforeParameters",
             [](auto& c) {
                 input0(c).id.clear();
                 input0(c).name = std::string(81, 'n');
             },
             input_ids},
        Case{"NameAndAction80Bytes",
             [](auto& c) {
                 input0(c).name = std::string(80, 'n');
                 input0(c).action = std::string(80, 'a');
             },
             ""},
        Case{"Name81Bytes", [](auto& c) { input0(c).name = std::string(81, 'n'); }, parameters},
        Case{"Action81Bytes", [](auto& c) { input0(c).action = std::string(81, 'a'); }, parameters},
        Case{"Durations10000",
             [](auto& c) {
                 input0(c).max_duration_ms = 10000;
                 input0(c).cooldown_ms = 10000;
             },
             ""},
        Case{"MaxDuration10001", [](auto& c) { input0(c).max_duration_ms = 10001; }, parameters},
        Case{"Cooldown10001", [](auto& c) { input0(c).cooldown_ms = 10001; }, parameters},
        Case{"MaxDurationNegative", [](auto& c) { input0(c).max_duration_ms = -1; }, parameters},
        Case{"CooldownNegative", [](auto& c) { input0(c).cooldown_ms = -1; }, parameters},
        Case{"SpaceBody", [](auto& c) { input0(c).space = CoordinateSpace::body; }, ""},
        Case{"SpaceOutOfRange", [](auto& c) { input0(c).space = static_cast<CoordinateSpace>(2); }, parameters},
        Case{"ParametersBeforeKeyboard",
             [](auto& c) {
                 input0(c).space = static_cast<CoordinateSpace>(-3);
                 input0(c).keyboard = {keys({0})};
             },
             parameters},
        Case{"KeyboardFailureCarriesInputId",
             [](auto& c) { input0(c).keyboard = {keys({17, 17})}; },
             "Input wave: Duplicate/invalid shortcut key; use _ to repeat a key in sequence"},
        Case{"KeyboardTypeOutOfRange",
             [](auto& c) {
                 input0(c).id = "jump up";
                 input0(c).keyboard = {keys({65})};
                 input0(c).keyboard[0].type = static_cast<KeyboardActionType>(99);
             },
             "Input jump up: Unknown keyboard action type"},
        Case{"KeyboardBeforeActionMode",
             [](auto& c) {
                 input0(c).keyboard = {text("\xC0")};
                 input0(c).action_mode = static_cast<ActionMode>(3);
             },
             "Input wave: Keyboard text must be valid UTF-8"},
        Case{"ActionModeOutOfRange", [](auto& c) { input0(c).action_mode = static_cast<ActionMode>(3); }, action_mode},
        Case{"RepeatInterval19SinglePress", [](auto& c) { input0(c).repeat_interval_ms = 19; }, action_mode},
        Case{"RepeatInterval60001Hold",
             [](auto& c) {
                 input0(c).action_mode = ActionMode::hold;
                 input0(c).repeat_interval_ms = 60001;
             },
             action_mode},
        Case{"RepeatInterval20", [](auto& c) { input0(c).repeat_interval_ms = 20; }, ""},
        Case{"RepeatInterval60000Repeat",
             [](auto& c) {
                 input0(c).action_mode = ActionMode::repeat;
                 input0(c).repeat_interval_ms = 60000;
             },
             ""},
        Case{"HoldEndingInText",
             [](auto& c) {
                 input0(c).action_mode = ActionMode::hold;
                 input0(c).keyboard = {keys({65}), text("a")};
             },
             hold_shortcut},
        Case{"HoldOnlyText",
             [](auto& c) {
                 input0(c).action_mode = ActionMode::hold;
                 input0(c).keyboard = {text("a")};
             },
             hold_shortcut},
        Case{"HoldTextThenShortcut",
             [](auto& c) {
                 input0(c).action_mode = ActionMode::hold;
                 input0(c).keyboard = {text("a"), keys({17, 67})};
             },
             ""},
        Case{"HoldWithoutKeyboard", [](auto& c) { input0(c).action_mode = ActionMode::hold; }, ""},
        Case{"RepeatEndingInText",
             [](auto& c) {
                 input0(c).action_mode = ActionMode::repeat;
                 input0(c).keyboard = {text("a")};
             },
             ""},
        Case{"ActionModeBeforeHoldRule",
             [](auto& c) {
                 input0(c).action_mode = ActionMode::hold;
                 input0(c).repeat_interval_ms = 19;
                 input0(c).keyboard = {text("a")};
             },
             action_mode},
        Case{"HoldRuleBeforeStepCount",
             [](auto& c) {
                 input0(c).action_mode = ActionMode::hold;
                 input0(c).keyboard = {text("a")};
                 input0(c).steps.clear();
             },
             hold_shortcut},
        Case{"NoSteps", [](auto& c) { input0(c).steps.clear(); }, step_count},
        Case{"SixtyFourSteps",
             [](auto& c) {
                 for (int i = 1; i < 64; ++i)
                     input0(c).steps.push_back(step_with("s" + std::to_string(i + 1), {constraint("k" + std::to_string(i))}));
             },
             ""},
        Case{"SixtyFiveSteps",
             [](auto& c) { input0(c).steps.resize(65); },
             step_count},
        Case{"StepCountBeforeInputFingers",
             [](auto& c) {
                 input0(c).steps.clear();
                 input0(c).fingers.resize(11);
             },
             step_count},
        Case{"InputFingersBeforeInputConstraints",
             [](auto& c) {
                 input0(c).fingers = {finger(HandSide::left, Finger::ring), finger(HandSide::left, Finger::ring)};
                 input0(c).constraints = {constraint("")};
             },
             "Duplicate finger binding in one scope"},
        Case{"InputConstraintsChecked",
             [](auto& c) {
                 input0(c).constraints = {constraint("g1")};
                 input0(c).constraints[0].cell.width = 0;
             },
             "Constraint cell/zone outside the grid"},
        Case{"InputListRulesBeforeScopeRule",
             [](auto& c) {
                 input0(c).constraints = {constraint("g1", 15, ConstraintType::trigger)};
                 input0(c).constraints[0].cell.width = 0;
             },
             "Constraint cell/zone outside the grid"},
        Case{"InputRequiredAndForbidden",
             [](auto& c) {
                 input0(c).constraints = {constraint("g1"), constraint("g2", 16, ConstraintType::forbidden),
                                          constraint("g3", 16, ConstraintType::forbidden, Priority::low)};
             },
             ""},
        Case{"InputTrigger",
             [](auto& c) { input0(c).constraints = {constraint("g1", 15, ConstraintType::trigger)}; },
             belong_to_steps},
        Case{"InputInteraction",
             [](auto& c) { input0(c).constraints = {constraint("g1", 15, ConstraintType::interaction)}; },
             belong_to_steps},
        Case{"InputOrderGroup",
             [](auto& c) { input0(c).constraints = {constraint("g1", 15, ConstraintType::required, Priority::high, 1)}; },
             belong_to_steps},
        Case{"InputLowTriggerWithTargetFailsLater",
             [](auto& c) {
                 input0(c).constraints = {constraint("g1", 15, ConstraintType::trigger),
                                          tolerance("g2", "g1", 15, ConstraintType::trigger)};
             },
             belong_to_steps},
        Case{"InputScopeBeforeSteps",
             [](auto& c) {
                 input0(c).constraints = {constraint("g1", 15, ConstraintType::trigger)};
                 step0(c).id.clear();
             },
             belong_to_steps}),
    case_name);

// --- Step rules ---------------------------------------------------------------------------

const std::string invalid_step = "Invalid step";
const std::string ordered_step = "Order groups require an ordered step";
const std::string alternatives = "Alternative regions must have the same constraint type";
const std::string lanes = "A landmark lane cannot mix automatic and explicit orders";
const std::string needs_high = "Each step needs a High Required or Trigger";
const std::string too_many = "Too many triggers/constraints";

void ordered(Configuration& c, std::vector<SpatialConstraint> list) {
    step0(c).mode = StepMode::ordered;
    step0(c).constraints = std::move(list);
}

INSTANTIATE_TEST_SUITE_P(
    Step, Validate,
    ::testing::Values(
        Case{"Id80Bytes", [](auto& c) { step0(c).id = std::string(80, 's'); }, ""},
        Case{"Id81Bytes", [](auto& c) { step0(c).id = std::string(81, 's'); }, invalid_step},
        Case{"IdEmpty", [](auto& c) { step0(c).id.clear(); }, invalid_step},
        Case{"IdRepeated",
             [](auto& c) { input0(c).steps.push_back(step_with("s1", {constraint("c2")})); }, invalid_step},
        Case{"IdSharedWithConstraint", [](auto& c) { step0(c).id = "c1"; }, ""},
        Case{"IdReusedInAnotherInput", [](auto& c) { c.inputs.push_back(c.inputs[0]); c.inputs[1].id = "other"; }, ""},
        Case{"NoConstraints", [](auto& c) { step0(c).constraints.clear(); }, invalid_step},
        Case{"ModeOutOfRange", [](auto& c) { step0(c).mode = static_cast<StepMode>(3); }, invalid_step},
        Case{"Hold1000", [](auto& c) { step0(c).hold_ms = 1000; }, ""},
        Case{"Hold1001", [](auto& c) { step0(c).hold_ms = 1001; }, invalid_step},
        Case{"HoldNegative", [](auto& c) { step0(c).hold_ms = -1; }, invalid_step},
        Case{"StepBeforeItsConstraints",
             [](auto& c) {
                 step0(c).hold_ms = 1001;
                 c1(c).landmark = 40;
             },
             invalid_step},
        Case{"ConstraintIdUsedByInputScope",
             [](auto& c) { input0(c).constraints = {constraint("c1")}; },
             "Constraint IDs must be unique within an input"},
        Case{"ConstraintIdUsedByEarlierStep",
             [](auto& c) { input0(c).steps.push_back(step_with("s2", {constraint("c1")})); },
             "Constraint IDs must be unique within an input"},
        Case{"StepConstraintsBeforeStepFingers",
             [](auto& c) {
                 step0(c).fingers.resize(11);
                 c1(c).cell.x = -10;
             },
             "Constraint cell/zone outside the grid"},
        Case{"StepFingersChecked", [](auto& c) { step0(c).fingers.resize(11); }, "Too many finger constraints"},
        Case{"StepFingersBeforeOrderRules",
             [](auto& c) {
                 step0(c).fingers = {finger(HandSide::right, Finger::thumb), finger(HandSide::right, Finger::thumb)};
                 c1(c).order = 1;
             },
             "Duplicate finger binding in one scope"},
        Case{"OrderInVisitedStep", [](auto& c) { c1(c).order = 1; }, ordered_step},
        Case{"OrderInSimultaneousStep",
             [](auto& c) {
                 step0(c).mode = StepMode::simultaneous;
                 c1(c).order = 1;
             },
             ordered_step},
        Case{"OrderInOrderedStep", [](auto& c) { ordered(c, {constraint("c1", 15, ConstraintType::required, Priority::high, 1)}); }, ""},
        Case{"OrderedHighInteraction",
             [](auto& c) { ordered(c, {constraint("c1", 15, ConstraintType::interaction, Priority::high, 1)}); }, ""},
        Case{"AlternativesOfDifferentType",
             [](auto& c) {
                 ordered(c, {constraint("a", 15, ConstraintType::required, Priority::high, 1),
                             constraint("b", 15, ConstraintType::trigger, Priority::high, 1)});
             },
             alternatives},
        Case{"AlternativesTriggerAndInteraction",
             [](auto& c) {
                 ordered(c, {constraint("a", 15, ConstraintType::trigger, Priority::high, 1),
                             constraint("b", 15, ConstraintType::interaction, Priority::high, 1)});
             },
             alternatives},
        Case{"TwoTriggerAlternativesAreOneUnit",
             [](auto& c) {
                 ordered(c, {constraint("a", 15, ConstraintType::trigger, Priority::high, 1),
                             constraint("b", 15, ConstraintType::trigger, Priority::high, 1)});
             },
             ""},
        Case{"SameOrderOnOtherLandmarkIsNoAlternative",
             [](auto& c) {
                 ordered(c, {constraint("a", 15, ConstraintType::required, Priority::high, 1),
                             constraint("b", 16, ConstraintType::forbidden),
                             constraint("d", 16, ConstraintType::trigger, Priority::high, 1)});
             },
             ""},
        Case{"LaneMixesAutomaticAndExplicit",
             [](auto& c) {
                 ordered(c, {constraint("a", 15), constraint("b", 15, ConstraintType::required, Priority::high, 2)});
             },
             lanes},
        Case{"LaneMixOnHeadPoint",
             [](auto& c) {
                 ordered(c, {constraint("a", 33, ConstraintType::required, Priority::high, 2), constraint("b", 33)});
             },
             lanes},
        Case{"AutomaticAndExplicitOnTwoLandmarks",
             [](auto& c) {
                 ordered(c, {constraint("a", 15), constraint("b", 16, ConstraintType::required, Priority::high, 2)});
             },
             ""},
        Case{"ForbiddenAndToleranceStayOutOfLanes",
             [](auto& c) {
                 ordered(c, {constraint("a", 15, ConstraintType::required, Priority::high, 2),
                             constraint("b", 15, ConstraintType::forbidden),
                             tolerance("t", "a", 15)});
             },
             ""},
        // The lane check runs after the walk, so a later alternative clash is reported first.
        Case{"AlternativesBeforeLanes",
             [](auto& c) {
                 ordered(c, {constraint("a", 15), constraint("b", 15, ConstraintType::required, Priority::high, 2),
                             constraint("d", 15, ConstraintType::trigger, Priority::high, 2)});
             },
             alternatives},
        Case{"OrderedStepRuleBeforeAlternatives",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::required, Priority::high, 1),
                                         constraint("b", 15, ConstraintType::trigger, Priority::high, 1)};
             },
             ordered_step},
        Case{"OnlyHighForbidden",
             [](auto& c) { c1(c).type = ConstraintType::forbidden; }, needs_high},
        Case{"OnlyForbiddenOfBothPriorities",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::forbidden),
                                         constraint("b", 16, ConstraintType::forbidden, Priority::low)};
             },
             needs_high},
        Case{"SecondStepWithoutHigh",
             [](auto& c) {
                 input0(c).steps.push_back(step_with("s2", {constraint("f", 15, ConstraintType::forbidden)}));
             },
             needs_high},
        // Every rule of one step runs before the next step is looked at.
        Case{"StepFinishedBeforeNextStep",
             [](auto& c) {
                 c1(c).type = ConstraintType::forbidden;
                 input0(c).steps.push_back(step_with("", {constraint("c2")}));
             },
             needs_high},
        Case{"HighTriggerSuffices", [](auto& c) { c1(c).type = ConstraintType::trigger; }, ""},
        Case{"HighInteractionSuffices",
             [](auto& c) { step0(c).constraints = {constraint("a", 15, ConstraintType::interaction)}; }, ""},
        Case{"TwoTriggersInOneStep",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::trigger),
                                         constraint("b", 16, ConstraintType::trigger)};
             },
             too_many},
        Case{"TwoTriggersOnSameLandmarkWithoutOrder",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::trigger),
                                         constraint("b", 15, ConstraintType::trigger)};
             },
             too_many},
        Case{"TriggersInTwoSteps",
             [](auto& c) {
                 c1(c).type = ConstraintType::trigger;
                 input0(c).steps.push_back(step_with("s2", {constraint("b", 16, ConstraintType::trigger)}));
             },
             too_many},
        Case{"TriggerAndInteraction",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::trigger),
                                         constraint("b", 16, ConstraintType::interaction)};
             },
             too_many},
        Case{"TriggersOfTwoOrderGroups",
             [](auto& c) {
                 ordered(c, {constraint("a", 15, ConstraintType::trigger, Priority::high, 1),
                             constraint("b", 15, ConstraintType::trigger, Priority::high, 2)});
             },
             too_many},
        // Alternatives share a unit within one step only.
        Case{"SameTriggerPairInTwoSteps",
             [](auto& c) {
                 ordered(c, {constraint("a", 15, ConstraintType::trigger, Priority::high, 1)});
                 input0(c).steps.push_back(step_with(
                     "s2", {constraint("b", 15, ConstraintType::trigger, Priority::high, 1)}, StepMode::ordered));
             },
             too_many},
        Case{"LowTriggerToleranceIsNoUnit",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::trigger),
                                         tolerance("b", "a", 15, ConstraintType::trigger)};
             },
             ""},
        // Trigger units are only compared after the last step, so a later step's fault wins.
        Case{"LaterStepFaultBeforeTriggerCount",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::trigger),
                                         constraint("b", 16, ConstraintType::trigger)};
                 input0(c).steps.push_back(step_with("s2", {}));
             },
             invalid_step}),
    case_name);

// --- Recordings -----------------------------------------------------------------------------

const std::string outside = "Recorded point outside grid";

RecordedTrace trace(std::vector<std::pair<float, float>> points, std::int32_t landmark = 15) {
    RecordedTrace t;
    t.landmark = landmark;
    t.points = std::move(points);
    return t;
}

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Recording, Validate,
    ::testing::Values(
        Case{"ThirtyFour", [](auto& c) { input0(c).recordings.resize(34); }, ""},
        Case{"ThirtyFive", [](auto& c) { input0(c).recordings.resize(35); }, "Too many recordings"},
        Case{"CountBeforeLandmarks",
             [](auto& c) {
                 input0(c).recordings.resize(35);
                 input0(c).recordings[0].landmark = 99;
             },
             "Too many recordings"},
        Case{"TriggerCountBeforeRecordings",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::trigger),
                                         constraint("b", 16, ConstraintType::trigger)};
                 input0(c).recordings.resize(35);
             },
             too_many},
        Case{"HeadLandmark", [](auto& c) { input0(c).recordings = {trace({}, 33)}; }, ""},
        Case{"LandmarkOutOfRange", [](auto& c) { input0(c).recordings = {trace({}, 34)}; }, "Unknown landmark index"},
        Case{"LandmarkNegative", [](auto& c) { input0(c).recordings = {trace({}, -1)}; }, "Unknown landmark index"},
        Case{"Points2048",
             [](auto& c) { input0(c).recordings = {trace(std::vector<std::pair<float, float>>(2048, {1.0f, 1.0f}))}; }, ""},
        Case{"Points2049",
             [](auto& c) { input0(c).recordings = {trace(std::vector<std::pair<float, float>>(2049, {1.0f, 1.0f}))}; },
             "Recorded trace too long"},
        Case{"LandmarkBeforeLength",
             [](auto& c) { input0(c).recordings = {trace(std::vector<std::pair<float, float>>(2049, {1.0f, 1.0f}), 99)}; },
             "Unknown landmark index"},
        Case{"LengthBeforePoints",
             [](auto& c) { input0(c).recordings = {trace(std::vector<std::pair<float, float>>(2049, {99.0f, 1.0f}))}; },
             "Recorded trace too long"},
        Case{"RecordingsInOrder",
             [](auto& c) { input0(c).recordings = {trace({{18.0f, 0.0f}}), trace({}, 99)}; }, outside},
        Case{"GridCorners", [](auto& c) { input0(c).recordings = {trace({{-9.0f, -9.0f}, {17.5f, 17.5f}})}; }, ""},
        Case{"XAt18", [](auto& c) { input0(c).recordings = {trace({{18.0f, 0.0f}})}; }, outside},
        Case{"YBelowMinus9", [](auto& c) { input0(c).recordings = {trace({{0.0f, -9.5f}})}; }, outside},
        Case{"YAt18", [](auto& c) { input0(c).recordings = {trace({{0.0f, 18.0f}})}; }, outside},
        Case{"XBelowMinus9", [](auto& c) { input0(c).recordings = {trace({{-9.001f, 0.0f}})}; }, outside},
        Case{"NaN", [](auto& c) { input0(c).recordings = {trace({{0.0f, nan_value}})}; }, outside},
        Case{"Infinity", [](auto& c) { input0(c).recordings = {trace({{-infinity, 0.0f}})}; }, outside}),
    case_name);

// --- Finger lists ---------------------------------------------------------------------------

const std::string bad_finger = "Invalid finger constraint";
const std::string duplicate_finger = "Duplicate finger binding in one scope";

FingerConstraint tweak(std::function<void(FingerConstraint&)> change) {
    FingerConstraint f;
    change(f);
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Fingers, Validate,
    ::testing::Values(
        Case{"TenFingers", [](auto& c) { step0(c).fingers = all_ten_fingers(); }, ""},
        Case{"ElevenBeforeAnyEntry",
             [](auto& c) {
                 step0(c).fingers = all_ten_fingers();
                 step0(c).fingers[0].stable_ms = 0;
                 step0(c).fingers.push_back(step0(c).fingers[1]);
             },
             "Too many finger constraints"},
        Case{"HandOutOfRange",
             [](auto& c) { step0(c).fingers = {tweak([](auto& f) { f.hand = static_cast<HandSide>(2); })}; }, bad_finger},
        Case{"FingerOutOfRange",
             [](auto& c) { step0(c).fingers = {tweak([](auto& f) { f.finger = static_cast<Finger>(5); })}; }, bad_finger},
        Case{"FingerNegative",
             [](auto& c) { step0(c).fingers = {tweak([](auto& f) { f.finger = static_cast<Finger>(-1); })}; }, bad_finger},
        Case{"PoseOutOfRange",
             [](auto& c) { step0(c).fingers = {tweak([](auto& f) { f.pose = static_cast<FingerPose>(2); })}; }, bad_finger},
        Case{"StableAndGraceBounds",
             [](auto& c) {
                 step0(c).fingers = {tweak([](auto& f) { f.stable_ms = 50; f.grace_ms = 0; }),
                                     tweak([](auto& f) { f.finger = Finger::ring; f.stable_ms = 500; f.grace_ms = 300; })};
             },
             ""},
        Case{"Stable49", [](auto& c) { step0(c).fingers = {tweak([](auto& f) { f.stable_ms = 49; })}; }, bad_finger},
        Case{"Stable501", [](auto& c) { step0(c).fingers = {tweak([](auto& f) { f.stable_ms = 501; })}; }, bad_finger},
        Case{"Grace301", [](auto& c) { step0(c).fingers = {tweak([](auto& f) { f.grace_ms = 301; })}; }, bad_finger},
        Case{"GraceNegative", [](auto& c) { step0(c).fingers = {tweak([](auto& f) { f.grace_ms = -1; })}; }, bad_finger},
        Case{"SameFingerOnBothHands",
             [](auto& c) { step0(c).fingers = {finger(HandSide::left, Finger::middle), finger(HandSide::right, Finger::middle)}; },
             ""},
        Case{"SameFingerTwiceOtherPose",
             [](auto& c) {
                 step0(c).fingers = {finger(HandSide::left, Finger::middle),
                                     finger(HandSide::left, Finger::middle, FingerPose::closed)};
             },
             duplicate_finger},
        Case{"ValuesBeforeDuplicate",
             [](auto& c) {
                 step0(c).fingers = {finger(HandSide::left, Finger::middle),
                                     tweak([](auto& f) { f.finger = Finger::middle; f.grace_ms = 400; })};
             },
             bad_finger},
        // Entries are checked one after the other: a duplicate is reported before a later bad value.
        Case{"DuplicateBeforeLaterBadValue",
             [](auto& c) {
                 step0(c).fingers = {finger(HandSide::left, Finger::middle), finger(HandSide::left, Finger::middle),
                                     tweak([](auto& f) { f.finger = Finger::ring; f.grace_ms = 400; })};
             },
             duplicate_finger},
        Case{"SameFingerInStepAndConstraint",
             [](auto& c) {
                 step0(c).fingers = {finger(HandSide::left, Finger::index)};
                 c1(c).fingers = {finger(HandSide::left, Finger::index)};
                 input0(c).fingers = {finger(HandSide::left, Finger::index)};
             },
             ""},
        Case{"ConstraintOwnFingersChecked",
             [](auto& c) { c1(c).fingers = {finger(HandSide::left, Finger::index), finger(HandSide::left, Finger::index)}; },
             duplicate_finger}),
    case_name);

// --- Constraint lists -----------------------------------------------------------------------

const std::string constraint_ids = "Constraint IDs must be unique within an input";
const std::string cell_outside = "Constraint cell/zone outside the grid";
const std::string type_priority = "Invalid type/priority";
const std::string order_rule = "Order groups require High Required/Trigger constraints";
const std::string settings_presence = "Only Interaction cells require interaction settings";
const std::string settings_values = "Invalid Interaction hand, gesture or hold time";
const std::string high_tolerance = "High priority cannot reference a tolerance target";
const std::string low_needs_target = "Low Required/Trigger needs tolerance_for";
const std::string no_partner = "Tolerance target must match a High constraint in the same scope";

std::function<void(Configuration&)> cell(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    return [=](Configuration& c) { c1(c).cell = Cell{x, y, w, h}; };
}

void many_constraints(Step& step, int count, const std::string& prefix) {
    for (int i = static_cast<int>(step.constraints.size()); i < count; ++i)
        step.constraints.push_back(constraint(prefix + std::to_string(i), 15));
}

INSTANTIATE_TEST_SUITE_P(
    Constraints, Validate,
    ::testing::Values(
        Case{"ListOf1024", [](auto& c) { many_constraints(step0(c), 1024, "k"); }, ""},
        Case{"ListOf1025BeforeAnyEntry",
             [](auto& c) {
                 many_constraints(step0(c), 1025, "k");
                 c1(c).id.clear();
             },
             "Too many constraints"},
        Case{"InputWith4096",
             [](auto& c) {
                 many_constraints(step0(c), 1024, "a");
                 for (const char* p : {"b", "d", "e"}) {
                     input0(c).steps.push_back(step_with(std::string("s") + p, {}));
                     many_constraints(input0(c).steps.back(), 1024, p);
                 }
             },
             ""},
        Case{"InputWith4097",
             [](auto& c) {
                 many_constraints(step0(c), 1024, "a");
                 for (const char* p : {"b", "d", "e"}) {
                     input0(c).steps.push_back(step_with(std::string("s") + p, {}));
                     many_constraints(input0(c).steps.back(), 1024, p);
                 }
                 input0(c).constraints = {constraint("extra", 16)};
             },
             too_many},
        Case{"Id80Bytes", [](auto& c) { c1(c).id = std::string(80, 'c'); }, ""},
        Case{"Id81Bytes", [](auto& c) { c1(c).id = std::string(81, 'c'); }, constraint_ids},
        Case{"IdEmpty", [](auto& c) { c1(c).id.clear(); }, constraint_ids},
        Case{"IdTwiceInList", [](auto& c) { step0(c).constraints.push_back(constraint("c1", 16)); }, constraint_ids},
        // Each entry passes all its own rules before the next entry's id is looked at.
        Case{"EntriesCheckedOneByOne",
             [](auto& c) {
                 c1(c).type = static_cast<ConstraintType>(4);
                 step0(c).constraints.push_back(constraint("c1", 16));
             },
             type_priority},
        Case{"IdInTwoInputs", [](auto& c) { c.inputs.push_back(c.inputs[0]); c.inputs[1].id = "other"; }, ""},
        Case{"IdBeforeLandmark",
             [](auto& c) {
                 c1(c).id.clear();
                 c1(c).landmark = 34;
             },
             constraint_ids},
        Case{"LandmarkHead", [](auto& c) { c1(c).landmark = 33; }, ""},
        Case{"LandmarkNose", [](auto& c) { c1(c).landmark = 0; }, ""},
        Case{"Landmark34", [](auto& c) { c1(c).landmark = 34; }, "Unknown landmark index"},
        Case{"LandmarkNegative", [](auto& c) { c1(c).landmark = -1; }, "Unknown landmark index"},
        Case{"LandmarkBeforeCell",
             [](auto& c) {
                 c1(c).landmark = 99;
                 c1(c).cell.width = 0;
             },
             "Unknown landmark index"},
        Case{"CellWholeGrid", cell(-9, -9, 27, 27), ""},
        Case{"CellToEdge", cell(0, 0, 18, 18), ""},
        Case{"CellLastColumn", cell(17, 17, 1, 1), ""},
        Case{"CellPastRight", cell(1, 0, 18, 1), cell_outside},
        Case{"CellPastBottom", cell(0, 1, 1, 18), cell_outside},
        Case{"CellLeftOfGrid", cell(-10, 0, 1, 1), cell_outside},
        Case{"CellAboveGrid", cell(0, -10, 1, 1), cell_outside},
        Case{"CellWidth0", cell(0, 0, 0, 1), cell_outside},
        Case{"CellHeight0", cell(0, 0, 1, 0), cell_outside},
        Case{"CellWidth28", cell(-9, 0, 28, 1), cell_outside},
        Case{"CellHeight28", cell(0, -10, 1, 28), cell_outside},
        Case{"CellNegativeWidth", cell(5, 0, -3, 1), cell_outside},
        Case{"CellHugeCorner", cell(std::numeric_limits<std::int32_t>::max(), 0, 27, 1), cell_outside},
        Case{"CellBeforeType",
             [](auto& c) {
                 c1(c).cell.height = 28;
                 c1(c).type = static_cast<ConstraintType>(4);
             },
             cell_outside},
        Case{"TypeOutOfRange", [](auto& c) { c1(c).type = static_cast<ConstraintType>(4); }, type_priority},
        Case{"TypeNegative", [](auto& c) { c1(c).type = static_cast<ConstraintType>(-1); }, type_priority},
        Case{"PriorityOutOfRange", [](auto& c) { c1(c).priority = static_cast<Priority>(2); }, type_priority},
        Case{"TypeBeforeOrder",
             [](auto& c) {
                 c1(c).priority = static_cast<Priority>(9);
                 c1(c).order = 5000;
             },
             type_priority},
        Case{"Order1024", [](auto& c) { ordered(c, {constraint("c1", 15, ConstraintType::required, Priority::high, 1024)}); }, ""},
        Case{"Order1025", [](auto& c) { ordered(c, {constraint("c1", 15, ConstraintType::required, Priority::high, 1025)}); }, order_rule},
        Case{"OrderNegative", [](auto& c) { ordered(c, {constraint("c1", 15, ConstraintType::required, Priority::high, -1)}); }, order_rule},
        Case{"OrderOnForbidden",
             [](auto& c) {
                 ordered(c, {constraint("c1"), constraint("f", 16, ConstraintType::forbidden, Priority::high, 1)});
             },
             order_rule},
        Case{"OrderOnLow",
             [](auto& c) {
                 SpatialConstraint low = tolerance("t", "c1");
                 low.order = 1;
                 ordered(c, {constraint("c1"), low});
             },
             order_rule},
        Case{"OrderBeforeOwnFingers",
             [](auto& c) {
                 c1(c).order = 2000;
                 c1(c).fingers.resize(11);
             },
             order_rule},
        Case{"OwnFingersBeforeInteraction",
             [](auto& c) {
                 c1(c).fingers.resize(11);
                 c1(c).type = ConstraintType::interaction;
             },
             "Too many finger constraints"},
        Case{"InteractionWithoutSettings",
             [](auto& c) { c1(c).type = ConstraintType::interaction; }, settings_presence},
        Case{"TriggerWithSettings",
             [](auto& c) {
                 c1(c).type = ConstraintType::trigger;
                 c1(c).interaction = InteractionSettings{HandSide::left, Gesture::fist, 0};
             },
             settings_presence},
        Case{"RequiredWithZeroSettings",
             [](auto& c) { c1(c).interaction = InteractionSettings{}; }, settings_presence},
        Case{"InteractionBounds",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::interaction)};
                 step0(c).constraints[0].interaction = InteractionSettings{HandSide::right, Gesture::thumb, 60000};
             },
             ""},
        Case{"InteractionGestureNone",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::interaction)};
                 step0(c).constraints[0].interaction->gesture = Gesture::none;
             },
             settings_values},
        Case{"InteractionGestureOutOfRange",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::interaction)};
                 step0(c).constraints[0].interaction->gesture = static_cast<Gesture>(6);
             },
             settings_values},
        Case{"InteractionHandOutOfRange",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::interaction)};
                 step0(c).constraints[0].interaction->hand = static_cast<HandSide>(-7);
             },
             settings_values},
        Case{"InteractionHold60001",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::interaction)};
                 step0(c).constraints[0].interaction->hold_ms = 60001;
             },
             settings_values},
        Case{"InteractionHoldNegative",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::interaction)};
                 step0(c).constraints[0].interaction->hold_ms = -1;
             },
             settings_values},
        Case{"InteractionBeforeTolerance",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::interaction)};
                 step0(c).constraints[0].interaction->hold_ms = -1;
                 step0(c).constraints[0].tolerance_for = "x";
             },
             settings_values},
        Case{"HighWithTarget", [](auto& c) { c1(c).tolerance_for = "c1"; }, high_tolerance},
        Case{"LowRequiredWithoutTarget",
             [](auto& c) { step0(c).constraints.push_back(constraint("t", 15, ConstraintType::required, Priority::low)); },
             low_needs_target},
        Case{"LowTriggerWithoutTarget",
             [](auto& c) { step0(c).constraints.push_back(constraint("t", 15, ConstraintType::trigger, Priority::low)); },
             low_needs_target},
        Case{"LowInteractionWithoutTarget",
             [](auto& c) { step0(c).constraints.push_back(constraint("t", 15, ConstraintType::interaction, Priority::low)); },
             low_needs_target},
        Case{"LowForbiddenWithoutTarget",
             [](auto& c) { step0(c).constraints.push_back(constraint("t", 16, ConstraintType::forbidden, Priority::low)); },
             ""},
        Case{"LowForbiddenWithMatchingTarget",
             [](auto& c) {
                 step0(c).constraints.push_back(constraint("f", 16, ConstraintType::forbidden));
                 step0(c).constraints.push_back(tolerance("t", "f", 16, ConstraintType::forbidden));
             },
             ""},
        Case{"ToleranceInOtherPlaceAndSize",
             [](auto& c) {
                 SpatialConstraint low = tolerance("t", "c1");
                 low.cell = Cell{-9, -9, 27, 27};
                 step0(c).constraints.push_back(low);
             },
             ""},
        Case{"ToleranceBeforeTarget",
             [](auto& c) { step0(c).constraints.insert(step0(c).constraints.begin(), tolerance("t", "c1")); }, ""},
        Case{"ToleranceTypeDiffers",
             [](auto& c) { step0(c).constraints.push_back(tolerance("t", "c1", 15, ConstraintType::trigger)); },
             no_partner},
        Case{"ToleranceLandmarkDiffers",
             [](auto& c) { step0(c).constraints.push_back(tolerance("t", "c1", 16)); }, no_partner},
        Case{"ToleranceNamesLowConstraint",
             [](auto& c) {
                 step0(c).constraints.push_back(tolerance("t1", "c1"));
                 step0(c).constraints.push_back(tolerance("t2", "t1"));
             },
             no_partner},
        Case{"ToleranceNamesMissingId",
             [](auto& c) { step0(c).constraints.push_back(tolerance("t", "nowhere")); }, no_partner},
        Case{"ToleranceNamesIdByteForByte",
             [](auto& c) { step0(c).constraints.push_back(tolerance("t", "C1")); }, no_partner},
        Case{"ToleranceTargetInOtherStep",
             [](auto& c) {
                 input0(c).steps.push_back(step_with("s2", {constraint("h", 16), tolerance("t", "c1")}));
             },
             no_partner},
        Case{"ToleranceTargetInInputScope",
             [](auto& c) {
                 input0(c).constraints = {constraint("g", 16)};
                 step0(c).constraints.push_back(tolerance("t", "g", 16));
             },
             no_partner},
        Case{"ToleranceInteractionSettingsDiffer",
             [](auto& c) {
                 SpatialConstraint low = tolerance("t", "a", 15, ConstraintType::interaction);
                 low.interaction->hold_ms = 10;
                 step0(c).constraints = {constraint("a", 15, ConstraintType::interaction), low};
             },
             no_partner},
        Case{"ToleranceInteractionSettingsMatch",
             [](auto& c) {
                 step0(c).constraints = {constraint("a", 15, ConstraintType::interaction),
                                         tolerance("t", "a", 15, ConstraintType::interaction)};
             },
             ""},
        // Partners are searched only after every entry passed its own rules.
        Case{"EntryRulesBeforePartnerSearch",
             [](auto& c) {
                 step0(c).constraints.push_back(tolerance("t", "nowhere"));
                 step0(c).constraints.push_back(constraint("h", 16, ConstraintType::required, Priority::high));
                 step0(c).constraints.back().tolerance_for = "c1";
             },
             high_tolerance},
        Case{"FirstEntryWithoutPartnerDecides",
             [](auto& c) {
                 step0(c).constraints.push_back(tolerance("t1", "nowhere"));
                 step0(c).constraints.push_back(tolerance("t2", "c1", 16));
             },
             no_partner}),
    case_name);

}  // namespace
}  // namespace orv
