#include "config/json_model.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/motion_validation.hpp"
#include "input/landmark.hpp"

namespace orv::format::detail {
namespace {

using nlohmann::json;

// Document texts of each enumeration, in the order of their stored values.
constexpr std::array<std::string_view, 2> hand_texts{"left", "right"};
constexpr std::array<std::string_view, 6> gesture_texts{"none", "thumb", "v", "ok", "open_palm", "fist"};
constexpr std::array<std::string_view, 3> step_mode_texts{"visited", "simultaneous", "ordered"};
constexpr std::array<std::string_view, 2> space_texts{"body", "calibrated"};
constexpr std::array<std::string_view, 3> action_mode_texts{"single_press", "hold", "repeat"};
constexpr std::array<std::string_view, 2> priority_texts{"high", "low"};
constexpr std::array<std::string_view, 4> constraint_type_texts{"required", "forbidden", "trigger", "interaction"};
constexpr std::array<std::string_view, 2> pose_texts{"extended", "closed"};
constexpr std::array<std::string_view, 5> finger_texts{"thumb", "index", "middle", "ring", "pinky"};

// ---- reading ----

// Refuses a non-object and the first key (in the object's sorted order) that is not admitted.
void fields(const json& value, std::initializer_list<std::string_view> admitted) {
    if (!value.is_object()) throw std::runtime_error("Expected a JSON object");
    for (auto member = value.begin(); member != value.end(); ++member) {
        const std::string& key = member.key();
        if (std::find(admitted.begin(), admitted.end(), key) == admitted.end()) {
            throw std::runtime_error("Unknown configuration field: " + key);
        }
    }
}

void array(const json& value, std::size_t maximum) {
    if (!value.is_array() || value.size() > maximum) throw std::runtime_error("Expected a bounded array");
}

// Whole numbers without a minus sign are parsed as unsigned, so a value above the maximum is caught
// before it is compared as a signed number.
std::int32_t integer(const json& value, std::int32_t minimum, std::int32_t maximum) {
    if (!value.is_number_integer()) throw std::runtime_error("Expected a bounded integer");
    if (value.is_number_unsigned() &&
        (maximum < 0 || value.get<std::uint64_t>() > static_cast<std::uint64_t>(maximum))) {
        throw std::runtime_error("Expected a bounded integer");
    }
    const auto number = value.get<std::int64_t>();
    if (number < minimum || number > maximum) throw std::runtime_error("Integer out of range");
    return static_cast<std::int32_t>(number);
}

template <typename Enumeration, std::size_t count>
Enumeration choice(const json& value, const std::array<std::string_view, count>& texts) {
    const auto text = value.get<std::string>();
    for (std::size_t position = 0; position < count; ++position) {
        if (texts[position] == text) return static_cast<Enumeration>(position);
    }
    throw std::runtime_error("Unknown option: " + text);
}

ControlBinding read_binding(const json& object) {
    fields(object, {"gesture", "hand"});
    ControlBinding binding;
    binding.gesture = choice<Gesture>(object.at("gesture"), gesture_texts);
    binding.hand = choice<HandSide>(object.at("hand"), hand_texts);
    return binding;
}

std::vector<FingerConstraint> read_fingers(const json& value) {
    array(value, 10);
    std::vector<FingerConstraint> fingers;
    for (const json& object : value) {
        fields(object, {"hand", "finger", "pose", "stable_ms", "grace_ms"});
        FingerConstraint finger;
        finger.hand = choice<HandSide>(object.at("hand"), hand_texts);
        finger.finger = choice<Finger>(object.at("finger"), finger_texts);
        finger.pose = choice<FingerPose>(object.at("pose"), pose_texts);
        finger.stable_ms = integer(object.value("stable_ms", json(100)), 50, 500);
        finger.grace_ms = integer(object.value("grace_ms", json(150)), 0, 300);
        fingers.push_back(finger);
    }
    return fingers;
}

Cell read_cell(const json& value) {
    array(value, 4);
    if (value.size() != 2 && value.size() != 4) {
        throw std::runtime_error("cell must be [x,y] or [x,y,width,height]");
    }
    Cell cell;
    cell.x = integer(value[0], -9, 17);
    cell.y = integer(value[1], -9, 17);
    if (value.size() == 4) {
        cell.width = integer(value[2], 1, 27);
        cell.height = integer(value[3], 1, 27);
    }
    return cell;
}

InteractionSettings read_interaction(const json& object) {
    fields(object, {"hand", "gesture", "hold_ms"});
    InteractionSettings interaction;
    interaction.hand = choice<HandSide>(object.at("hand"), hand_texts);
    interaction.gesture = choice<Gesture>(object.at("gesture"), gesture_texts);
    interaction.hold_ms = integer(object.value("hold_ms", json(0)), 0, 60000);
    return interaction;
}

std::vector<SpatialConstraint> read_constraints(const json& value) {
    array(value, 1024);
    std::vector<SpatialConstraint> constraints;
    constraints.reserve(value.size());
    for (const json& object : value) {
        fields(object, {"id", "landmark", "cell", "type", "priority", "tolerance_for", "order", "fingers",
                        "interaction"});
        SpatialConstraint constraint;
        constraint.id = object.at("id").get<std::string>();
        constraint.landmark = landmark_index(object.at("landmark").get<std::string>());
        constraint.cell = read_cell(object.at("cell"));
        constraint.type = choice<ConstraintType>(object.at("type"), constraint_type_texts);
        constraint.priority = choice<Priority>(object.at("priority"), priority_texts);
        constraint.order = integer(object.value("order", json(0)), 0, 1024);
        constraint.tolerance_for = object.value("tolerance_for", json("")).get<std::string>();
        constraint.fingers = read_fingers(object.value("fingers", json::array()));
        if (object.contains("interaction")) constraint.interaction = read_interaction(object.at("interaction"));
        constraints.push_back(std::move(constraint));
    }
    return constraints;
}

KeyboardAction read_keyboard_action(const json& object) {
    fields(object, {"keys", "text"});
    const bool has_keys = object.contains("keys");
    if (has_keys == object.contains("text")) {
        throw std::runtime_error("Keyboard action requires keys or text, exclusively");
    }
    KeyboardAction action;
    if (!has_keys) {
        action.type = KeyboardActionType::text;
        action.text = object.at("text").get<std::string>();
        return action;
    }
    const json& keys = object.at("keys");
    array(keys, 255);
    action.type = KeyboardActionType::shortcut;
    for (const json& key : keys) action.keys.push_back(integer(key, 1, 255));
    return action;
}

Step read_step(const json& object) {
    fields(object, {"id", "mode", "hold_ms", "constraints", "fingers"});
    Step step;
    step.id = object.at("id").get<std::string>();
    step.mode = choice<StepMode>(object.value("mode", json("visited")), step_mode_texts);
    step.hold_ms = integer(object.value("hold_ms", json(0)), 0, 1000);
    step.constraints = read_constraints(object.at("constraints"));
    step.fingers = read_fingers(object.value("fingers", json::array()));
    return step;
}

RecordedTrace read_recording(const json& object) {
    fields(object, {"landmark", "points"});
    RecordedTrace trace;
    trace.landmark = landmark_index(object.at("landmark").get<std::string>());
    const json& points = object.at("points");
    array(points, 2048);
    trace.points.reserve(points.size());
    for (const json& point : points) {
        array(point, 2);
        if (point.size() != 2 || !point[0].is_number() || !point[1].is_number()) {
            throw std::runtime_error("Invalid recorded point");
        }
        trace.points.emplace_back(point[0].get<float>(), point[1].get<float>());
    }
    return trace;
}

Motion read_input(const json& object) {
    fields(object, {"id", "name", "action", "keyboard", "mirror", "action_mode", "repeat_interval_ms", "space",
                    "max_duration_ms", "cooldown_ms", "constraints", "fingers", "steps", "recordings"});
    Motion input;
    input.id = object.at("id").get<std::string>();
    input.name = object.at("name").get<std::string>();
    input.action = object.at("action").get<std::string>();
    if (object.contains("keyboard")) {
        const json& keyboard = object.at("keyboard");
        array(keyboard, 256);
        for (const json& action : keyboard) input.keyboard.push_back(read_keyboard_action(action));
    }
    input.mirror = object.value("mirror", json(false)).get<bool>();
    input.action_mode = choice<ActionMode>(object.value("action_mode", json("single_press")), action_mode_texts);
    input.repeat_interval_ms = integer(object.value("repeat_interval_ms", json(200)), 20, 60000);
    input.space = choice<CoordinateSpace>(object.value("space", json("calibrated")), space_texts);
    input.max_duration_ms = integer(object.value("max_duration_ms", json(0)), 0, 10000);
    input.cooldown_ms = integer(object.value("cooldown_ms", json(0)), 0, 10000);
    input.constraints = read_constraints(object.value("constraints", json::array()));
    input.fingers = read_fingers(object.value("fingers", json::array()));
    const json steps = object.value("steps", json::array());
    array(steps, 64);
    for (const json& step : steps) input.steps.push_back(read_step(step));
    const json recordings = object.value("recordings", json::array());
    array(recordings, 34);
    for (const json& recording : recordings) input.recordings.push_back(read_recording(recording));
    return input;
}

// ---- writing ----

template <typename Enumeration, std::size_t count>
std::string text(const std::array<std::string_view, count>& texts, Enumeration value) {
    return std::string(texts.at(static_cast<std::size_t>(value)));
}

json write_binding(const ControlBinding& binding) {
    json object = json::object();
    object["gesture"] = text(gesture_texts, binding.gesture);
    object["hand"] = text(hand_texts, binding.hand);
    return object;
}

json write_fingers(const std::vector<FingerConstraint>& fingers) {
    json list = json::array();
    for (const FingerConstraint& finger : fingers) {
        json object = json::object();
        object["hand"] = text(hand_texts, finger.hand);
        object["finger"] = text(finger_texts, finger.finger);
        object["pose"] = text(pose_texts, finger.pose);
        object["stable_ms"] = finger.stable_ms;
        object["grace_ms"] = finger.grace_ms;
        list.push_back(std::move(object));
    }
    return list;
}

json write_constraints(const std::vector<SpatialConstraint>& constraints) {
    json list = json::array();
    for (const SpatialConstraint& constraint : constraints) {
        json object = json::object();
        object["id"] = constraint.id;
        object["landmark"] = std::string(landmark_name(constraint.landmark));
        object["cell"] = json::array({constraint.cell.x, constraint.cell.y, constraint.cell.width,
                                      constraint.cell.height});
        object["type"] = text(constraint_type_texts, constraint.type);
        object["priority"] = text(priority_texts, constraint.priority);
        object["tolerance_for"] = constraint.tolerance_for;
        object["fingers"] = write_fingers(constraint.fingers);
        object["order"] = constraint.order;
        list.push_back(std::move(object));
        if (constraint.interaction) {
            json interaction = json::object();
            interaction["hand"] = text(hand_texts, constraint.interaction->hand);
            interaction["gesture"] = text(gesture_texts, constraint.interaction->gesture);
            interaction["hold_ms"] = constraint.interaction->hold_ms;
            list.back()["interaction"] = std::move(interaction);
        }
    }
    return list;
}

json write_keyboard_action(const KeyboardAction& action) {
    json object = json::object();
    if (action.type == KeyboardActionType::text) {
        object["text"] = action.text;
    } else {
        json keys = json::array();
        for (const std::int32_t key : action.keys) keys.push_back(key);
        object["keys"] = std::move(keys);
    }
    return object;
}

json write_input(const Motion& input) {
    json object = json::object();
    object["id"] = input.id;
    object["name"] = input.name.empty() ? input.id : input.name;
    object["action"] = input.action.empty() ? input.id : input.action;
    object["keyboard"] = json::array();
    object["mirror"] = input.mirror;
    object["space"] = text(space_texts, input.space);
    object["max_duration_ms"] = input.max_duration_ms;
    object["cooldown_ms"] = input.cooldown_ms;
    object["action_mode"] = text(action_mode_texts, input.action_mode);
    object["repeat_interval_ms"] = input.repeat_interval_ms;
    object["constraints"] = write_constraints(input.constraints);
    object["fingers"] = write_fingers(input.fingers);
    object["steps"] = json::array();
    object["recordings"] = json::array();
    for (const KeyboardAction& action : input.keyboard) object["keyboard"].push_back(write_keyboard_action(action));
    for (const Step& step : input.steps) {
        json written = json::object();
        written["id"] = step.id;
        written["mode"] = text(step_mode_texts, step.mode);
        written["hold_ms"] = step.hold_ms;
        written["constraints"] = write_constraints(step.constraints);
        written["fingers"] = write_fingers(step.fingers);
        object["steps"].push_back(std::move(written));
    }
    for (const RecordedTrace& trace : input.recordings) {
        json points = json::array();
        for (const auto& [x, y] : trace.points) {
            points.push_back(json::array({static_cast<double>(x), static_cast<double>(y)}));
        }
        json written = json::object();
        written["landmark"] = std::string(landmark_name(trace.landmark));
        written["points"] = std::move(points);
        object["recordings"].push_back(std::move(written));
    }
    return object;
}

}  // namespace

Configuration read_v2(const json& document) {
    fields(document, {"schema_version", "tracking", "controls", "inputs"});
    Configuration configuration;
    if (document.contains("tracking")) {
        const json& tracking = document.at("tracking");
        fields(tracking, {"hands"});
        configuration.hands = tracking.value("hands", json(false)).get<bool>();
    }
    if (document.contains("controls")) {
        const json& controls = document.at("controls");
        fields(controls, {"restart", "recalibrate", "record_toggle", "validation_ms", "post_gesture_delay_ms"});
        if (controls.contains("restart")) configuration.restart = read_binding(controls.at("restart"));
        if (controls.contains("recalibrate")) configuration.recalibrate = read_binding(controls.at("recalibrate"));
        if (controls.contains("record_toggle")) {
            configuration.record_toggle = read_binding(controls.at("record_toggle"));
        }
        configuration.validation_ms = integer(controls.value("validation_ms", json(250)), 100, 1000);
        configuration.post_gesture_delay_ms = integer(controls.value("post_gesture_delay_ms", json(1000)), 1000, 1000);
    }
    const json& inputs = document.at("inputs");
    array(inputs, 64);
    configuration.inputs.reserve(inputs.size());
    for (const json& input : inputs) configuration.inputs.push_back(read_input(input));
    validate(configuration);
    return configuration;
}

json write_v2(const Configuration& configuration) {
    json document = json::object();
    document["schema_version"] = 2;
    document["tracking"] = json::object({{"hands", configuration.hands}});
    json controls = json::object();
    controls["restart"] = write_binding(configuration.restart);
    controls["recalibrate"] = write_binding(configuration.recalibrate);
    controls["record_toggle"] = write_binding(configuration.record_toggle);
    controls["validation_ms"] = configuration.validation_ms;
    controls["post_gesture_delay_ms"] = 1000;
    document["controls"] = std::move(controls);
    document["inputs"] = json::array();
    for (const Motion& input : configuration.inputs) document["inputs"].push_back(write_input(input));
    return document;
}

}  // namespace orv::format::detail
