#include "config/json_model.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <type_traits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/configuration_error.hpp"
#include "config/motion_validation.hpp"
#include "config/schema.hpp"
#include "input/landmark.hpp"

namespace orv::format::detail {
namespace {

using nlohmann::json;

// ---- reading ----

std::vector<std::string> landmark_names() {
    std::vector<std::string> names;
    for (const LandmarkEntry& entry : landmarks()) names.emplace_back(entry.name);
    return names;
}

// Reads the document in a fixed order and keeps its place in the document on the way, so that a failure
// says where it happened. Entering a key or list element pushes onto the place, leaving it pops; a
// failure leaves the place as it was.
class Reader {
public:
    explicit Reader(DocumentPath& place) : place_(place) {}

    Configuration document(const json& document);

private:
    DocumentPath& place_;

    [[noreturn]] void refuse(const std::string& message, std::vector<std::string> allowed = {}) const {
        throw Located<std::runtime_error>(std::runtime_error(message), place_.text(), std::move(allowed));
    }

    // Refuses a non-object and the first key (in the object's sorted order) that is not admitted.
    void fields(const json& value, std::span<const std::string_view> admitted) {
        if (!value.is_object()) refuse("Expected a JSON object");
        for (auto member = value.begin(); member != value.end(); ++member) {
            const std::string& key = member.key();
            if (std::find(admitted.begin(), admitted.end(), key) == admitted.end()) {
                place_.key(key);
                refuse("Unknown configuration field: " + key);
            }
        }
    }

    void array(const json& value, std::size_t maximum) {
        if (!value.is_array() || value.size() > maximum) refuse("Expected a bounded array");
    }

    // Whole numbers without a minus sign are parsed as unsigned, so a value above the maximum is caught
    // before it is compared as a signed number.
    std::int32_t integer(const json& value, std::int32_t minimum, std::int32_t maximum) {
        if (!value.is_number_integer()) refuse("Expected a bounded integer");
        if (value.is_number_unsigned() &&
            (maximum < 0 || value.get<std::uint64_t>() > static_cast<std::uint64_t>(maximum))) {
            refuse("Expected a bounded integer");
        }
        const auto number = value.get<std::int64_t>();
        if (number < minimum || number > maximum) refuse("Integer out of range");
        return static_cast<std::int32_t>(number);
    }

    std::int32_t bounded(const json& value, const schema::IntegerField& field) {
        return integer(value, field.minimum, field.maximum);
    }

    template <typename Enumeration, std::size_t count>
    Enumeration choice(const json& value, const std::array<std::string_view, count>& texts) {
        const auto text = value.get<std::string>();
        Enumeration chosen{};
        if (!schema::value_of(texts, text, chosen)) refuse("Unknown option: " + text, allowed_texts(texts));
        return chosen;
    }

    // ---- members: each names its key as the place while it is read ----

    const json& required(const json& object, std::string_view key) {
        place_.key(key);
        return object.at(key);
    }

    std::string string(const json& object, std::string_view key) {
        std::string text = required(object, key).get<std::string>();
        place_.pop();
        return text;
    }

    std::string optional_string(const json& object, std::string_view key) {
        place_.key(key);
        const auto member = object.find(key);
        std::string text = member == object.end() ? std::string() : member->get<std::string>();
        place_.pop();
        return text;
    }

    bool boolean(const json& object, std::string_view key) {
        place_.key(key);
        const auto member = object.find(key);
        const bool flag = member == object.end() ? false : member->get<bool>();
        place_.pop();
        return flag;
    }

    std::int32_t integer(const json& object, const schema::IntegerField& field) {
        place_.key(field.key);
        const auto member = object.find(field.key);
        const std::int32_t number = member == object.end() ? field.fallback : bounded(*member, field);
        place_.pop();
        return number;
    }

    template <typename Enumeration, std::size_t count>
    Enumeration choice(const json& object, std::string_view key, const std::array<std::string_view, count>& texts) {
        const auto value = choice<Enumeration>(required(object, key), texts);
        place_.pop();
        return value;
    }

    template <typename Enumeration, std::size_t count>
    Enumeration choice(const json& object, std::string_view key, Enumeration fallback,
                       const std::array<std::string_view, count>& texts) {
        place_.key(key);
        const auto member = object.find(key);
        const auto value = member == object.end() ? fallback : choice<Enumeration>(*member, texts);
        place_.pop();
        return value;
    }

    std::int32_t landmark(const json& object, std::string_view key) {
        const auto name = required(object, key).get<std::string>();
        std::int32_t index = 0;
        try {
            index = landmark_index(name);
        } catch (const std::runtime_error& e) {
            refuse(e.what(), landmark_names());
        }
        place_.pop();
        return index;
    }

    // Calls read(element) for each element of an optional list (absent reads as empty), with the
    // element's index as the place.
    template <typename Read>
    void list(const json& object, std::string_view key, std::size_t maximum, bool is_required, Read read) {
        place_.key(key);
        const auto member = object.find(key);
        if (member == object.end()) {
            if (is_required) (void)object.at(key);
            place_.pop();
            return;
        }
        elements(*member, maximum, read);
        place_.pop();
    }

    template <typename Read>
    void elements(const json& value, std::size_t maximum, Read read) {
        array(value, maximum);
        place_.index(0);
        std::size_t position = 0;
        for (const json& element : value) {
            place_.replace_index(position++);
            read(element);
        }
        place_.pop();
    }

    // ---- records ----

    ControlBinding binding(const json& object) {
        fields(object, schema::binding_keys);
        ControlBinding binding;
        binding.gesture = choice<Gesture>(object, "gesture", schema::gesture_texts);
        binding.hand = choice<HandSide>(object, "hand", schema::hand_texts);
        return binding;
    }

    std::vector<FingerConstraint> fingers(const json& object) {
        std::vector<FingerConstraint> fingers;
        list(object, "fingers", schema::max_fingers, false, [&](const json& element) {
            fields(element, schema::finger_keys);
            FingerConstraint finger;
            finger.hand = choice<HandSide>(element, "hand", schema::hand_texts);
            finger.finger = choice<Finger>(element, "finger", schema::finger_texts);
            finger.pose = choice<FingerPose>(element, "pose", schema::pose_texts);
            finger.stable_ms = integer(element, schema::stable_ms);
            finger.grace_ms = integer(element, schema::grace_ms);
            fingers.push_back(finger);
        });
        return fingers;
    }

    Cell cell(const json& object) {
        const json& value = required(object, "cell");
        array(value, 4);
        if (value.size() != 2 && value.size() != 4) refuse("cell must be [x,y] or [x,y,width,height]");
        Cell cell;
        const auto element = [&](std::size_t position, const schema::IntegerField& field) {
            place_.index(position);
            const std::int32_t number = bounded(value[position], field);
            place_.pop();
            return number;
        };
        cell.x = element(0, schema::cell_place);
        cell.y = element(1, schema::cell_place);
        if (value.size() == 4) {
            cell.width = element(2, schema::cell_size);
            cell.height = element(3, schema::cell_size);
        }
        place_.pop();
        return cell;
    }

    InteractionSettings interaction(const json& object) {
        fields(object, schema::interaction_keys);
        InteractionSettings interaction;
        interaction.hand = choice<HandSide>(object, "hand", schema::hand_texts);
        interaction.gesture = choice<Gesture>(object, "gesture", schema::gesture_texts);
        interaction.hold_ms = integer(object, schema::interaction_hold_ms);
        return interaction;
    }

    std::vector<SpatialConstraint> constraints(const json& object, bool is_required) {
        std::vector<SpatialConstraint> constraints;
        list(object, "constraints", schema::max_constraints, is_required, [&](const json& element) {
            fields(element, schema::constraint_keys);
            SpatialConstraint constraint;
            constraint.id = string(element, "id");
            constraint.landmark = landmark(element, "landmark");
            constraint.cell = cell(element);
            constraint.type = choice<ConstraintType>(element, "type", schema::constraint_type_texts);
            constraint.priority = choice<Priority>(element, "priority", schema::priority_texts);
            constraint.order = integer(element, schema::constraint_order);
            constraint.tolerance_for = optional_string(element, "tolerance_for");
            constraint.fingers = fingers(element);
            if (element.contains("interaction")) {
                constraint.interaction = interaction(required(element, "interaction"));
                place_.pop();
            }
            constraints.push_back(std::move(constraint));
        });
        return constraints;
    }

    KeyboardAction keyboard_action(const json& object) {
        fields(object, schema::keyboard_action_keys);
        const bool has_keys = object.contains("keys");
        if (has_keys == object.contains("text")) refuse("Keyboard action requires keys or text, exclusively");
        KeyboardAction action;
        if (!has_keys) {
            action.type = KeyboardActionType::text;
            action.text = string(object, "text");
            return action;
        }
        action.type = KeyboardActionType::shortcut;
        list(object, "keys", schema::max_keys, true,
             [&](const json& key) { action.keys.push_back(bounded(key, schema::key_code)); });
        return action;
    }

    Step step(const json& object) {
        fields(object, schema::step_keys);
        Step step;
        step.id = string(object, "id");
        step.mode = choice<StepMode>(object, "mode", StepMode::visited, schema::step_mode_texts);
        step.hold_ms = integer(object, schema::step_hold_ms);
        step.constraints = constraints(object, true);
        step.fingers = fingers(object);
        return step;
    }

    RecordedTrace recording(const json& object) {
        fields(object, schema::recording_keys);
        RecordedTrace trace;
        trace.landmark = landmark(object, "landmark");
        const json& points = required(object, "points");
        trace.points.reserve(points.is_array() ? std::min(points.size(), schema::max_points) : 0);
        elements(points, schema::max_points, [&](const json& point) {
            array(point, 2);
            if (point.size() != 2 || !point[0].is_number() || !point[1].is_number()) refuse("Invalid recorded point");
            trace.points.emplace_back(point[0].get<float>(), point[1].get<float>());
        });
        place_.pop();
        return trace;
    }

    Motion input(const json& object) {
        fields(object, schema::input_keys);
        Motion input;
        input.id = string(object, "id");
        input.name = string(object, "name");
        input.action = string(object, "action");
        list(object, "keyboard", schema::max_keyboard_actions, false,
             [&](const json& action) { input.keyboard.push_back(keyboard_action(action)); });
        input.mirror = boolean(object, "mirror");
        input.action_mode =
            choice<ActionMode>(object, "action_mode", ActionMode::single_press, schema::action_mode_texts);
        input.repeat_interval_ms = integer(object, schema::repeat_interval_ms);
        input.space = choice<CoordinateSpace>(object, "space", CoordinateSpace::calibrated, schema::space_texts);
        input.max_duration_ms = integer(object, schema::max_duration_ms);
        input.cooldown_ms = integer(object, schema::cooldown_ms);
        input.constraints = constraints(object, false);
        input.fingers = fingers(object);
        list(object, "steps", schema::max_steps, false,
             [&](const json& step_object) { input.steps.push_back(step(step_object)); });
        list(object, "recordings", schema::max_recordings, false,
             [&](const json& recording_object) { input.recordings.push_back(recording(recording_object)); });
        return input;
    }
};

Configuration Reader::document(const json& document) {
    fields(document, schema::document_keys);
    Configuration configuration;
    if (document.contains("tracking")) {
        const json& tracking = required(document, "tracking");
        fields(tracking, schema::tracking_keys);
        configuration.hands = boolean(tracking, "hands");
        place_.pop();
    }
    if (document.contains("controls")) {
        const json& controls = required(document, "controls");
        fields(controls, schema::controls_keys);
        for (std::size_t control = 0; control < schema::control_names.size(); ++control) {
            const std::string_view key = schema::control_names[control];
            if (!controls.contains(key)) continue;
            configuration.*control_bindings[control] = binding(required(controls, key));
            place_.pop();
        }
        configuration.validation_ms = integer(controls, schema::validation_ms);
        configuration.post_gesture_delay_ms = integer(controls, schema::post_gesture_delay_ms);
        place_.pop();
    }
    const json& inputs = required(document, "inputs");
    configuration.inputs.reserve(inputs.is_array() ? std::min(inputs.size(), schema::max_inputs) : 0);
    elements(inputs, schema::max_inputs, [&](const json& object) { configuration.inputs.push_back(input(object)); });
    place_.pop();
    return configuration;
}

// ---- writing ----

template <typename Enumeration, std::size_t count>
std::string text(const std::array<std::string_view, count>& texts, Enumeration value) {
    return std::string(texts.at(static_cast<std::size_t>(value)));
}

json write_binding(const ControlBinding& binding) {
    json object = json::object();
    object["gesture"] = text(schema::gesture_texts, binding.gesture);
    object["hand"] = text(schema::hand_texts, binding.hand);
    return object;
}

json write_fingers(const std::vector<FingerConstraint>& fingers) {
    json list = json::array();
    for (const FingerConstraint& finger : fingers) {
        json object = json::object();
        object["hand"] = text(schema::hand_texts, finger.hand);
        object["finger"] = text(schema::finger_texts, finger.finger);
        object["pose"] = text(schema::pose_texts, finger.pose);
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
        object["type"] = text(schema::constraint_type_texts, constraint.type);
        object["priority"] = text(schema::priority_texts, constraint.priority);
        object["tolerance_for"] = constraint.tolerance_for;
        object["fingers"] = write_fingers(constraint.fingers);
        object["order"] = constraint.order;
        list.push_back(std::move(object));
        if (constraint.interaction) {
            json interaction = json::object();
            interaction["hand"] = text(schema::hand_texts, constraint.interaction->hand);
            interaction["gesture"] = text(schema::gesture_texts, constraint.interaction->gesture);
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
    object["space"] = text(schema::space_texts, input.space);
    object["max_duration_ms"] = input.max_duration_ms;
    object["cooldown_ms"] = input.cooldown_ms;
    object["action_mode"] = text(schema::action_mode_texts, input.action_mode);
    object["repeat_interval_ms"] = input.repeat_interval_ms;
    object["constraints"] = write_constraints(input.constraints);
    object["fingers"] = write_fingers(input.fingers);
    object["steps"] = json::array();
    object["recordings"] = json::array();
    for (const KeyboardAction& action : input.keyboard) object["keyboard"].push_back(write_keyboard_action(action));
    for (const Step& step : input.steps) {
        json written = json::object();
        written["id"] = step.id;
        written["mode"] = text(schema::step_mode_texts, step.mode);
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

// ---- reading straight from the text ----

// The position of a key among its record's keys: how the streaming reader tells the keys apart.
template <std::size_t count>
constexpr int at(const std::array<std::string_view, count>& keys, std::string_view key) {
    return schema::position_of(keys, key);
}

// Builds the configuration from the parser's events, without a document in memory, for a text that keeps
// to every rule of the reader. It decides nothing on its own: any event it does not expect (a syntax
// error, an unknown or repeated key, a value of the wrong type or range, an unknown text, a missing key,
// a schema version other than 2) stops it, and the caller reads the text the checked way, which gives
// the exact message. A text it does accept reads to the same configuration either way. Whatever it
// accepts is at most ten levels deep, well inside the nesting limit.
class EventReader {
public:
    using string_t = json::string_t;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using binary_t = json::binary_t;

    explicit EventReader(Configuration& configuration) : configuration_(configuration) {}

    bool finished() const { return done_; }

    bool null() { return false; }
    bool binary(binary_t&) { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool boolean(bool flag) {
        if (depth_ == 0) return false;
        Frame& f = frames_[depth_ - 1];
        if (f.context == Context::tracking && f.key == tracking_hands) {
            configuration_.hands = flag;
            return true;
        }
        if (f.context == Context::input && f.key == input_mirror) {
            static_cast<Motion*>(f.record)->mirror = flag;
            return true;
        }
        return false;
    }
    bool number_integer(number_integer_t number) { return whole(number); }
    bool number_unsigned(number_unsigned_t number) {
        if (number <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return whole(static_cast<std::int64_t>(number), true);
        }
        // Only a recorded point takes a number this large (validation refuses it later).
        if (depth_ == 0) return false;
        Frame& f = frames_[depth_ - 1];
        if (f.context != Context::point || f.count >= 2) return false;
        point_[f.count++] = static_cast<float>(number);
        return true;
    }
    bool number_float(number_float_t number, const string_t&) {
        if (depth_ == 0) return false;
        Frame& f = frames_[depth_ - 1];
        if (f.context != Context::point || f.count >= 2) return false;
        point_[f.count++] = static_cast<float>(number);
        return true;
    }

    bool string(string_t& text) {
        if (depth_ == 0) return false;
        Frame& f = frames_[depth_ - 1];
        switch (f.context) {
            case Context::controls:
                return false;
            case Context::binding: {
                auto& binding = *static_cast<ControlBinding*>(f.record);
                return f.key == binding_gesture ? pick(text, schema::gesture_texts, binding.gesture)
                                                : pick(text, schema::hand_texts, binding.hand);
            }
            case Context::input: {
                auto& input = *static_cast<Motion*>(f.record);
                switch (f.key) {
                    case input_id: input.id = std::move(text); return true;
                    case input_name: input.name = std::move(text); return true;
                    case input_action: input.action = std::move(text); return true;
                    case input_action_mode: return pick(text, schema::action_mode_texts, input.action_mode);
                    case input_space: return pick(text, schema::space_texts, input.space);
                    default: return false;
                }
            }
            case Context::keyboard_action:
                if (f.key != keyboard_action_text) return false;
                static_cast<KeyboardAction*>(f.record)->type = KeyboardActionType::text;
                static_cast<KeyboardAction*>(f.record)->text = std::move(text);
                return true;
            case Context::constraint: {
                auto& constraint = *static_cast<SpatialConstraint*>(f.record);
                switch (f.key) {
                    case constraint_id: constraint.id = std::move(text); return true;
                    case constraint_landmark: return landmark(text, constraint.landmark);
                    case constraint_type: return pick(text, schema::constraint_type_texts, constraint.type);
                    case constraint_priority: return pick(text, schema::priority_texts, constraint.priority);
                    case constraint_tolerance_for: constraint.tolerance_for = std::move(text); return true;
                    default: return false;
                }
            }
            case Context::interaction: {
                auto& interaction = *static_cast<InteractionSettings*>(f.record);
                if (f.key == interaction_hand) return pick(text, schema::hand_texts, interaction.hand);
                if (f.key == interaction_gesture) return pick(text, schema::gesture_texts, interaction.gesture);
                return false;
            }
            case Context::finger: {
                auto& finger = *static_cast<FingerConstraint*>(f.record);
                if (f.key == finger_hand) return pick(text, schema::hand_texts, finger.hand);
                if (f.key == finger_finger) return pick(text, schema::finger_texts, finger.finger);
                if (f.key == finger_pose) return pick(text, schema::pose_texts, finger.pose);
                return false;
            }
            case Context::step: {
                auto& step = *static_cast<Step*>(f.record);
                if (f.key == step_id) {
                    step.id = std::move(text);
                    return true;
                }
                if (f.key == step_mode) return pick(text, schema::step_mode_texts, step.mode);
                return false;
            }
            case Context::recording:
                return f.key == recording_landmark && landmark(text, static_cast<RecordedTrace*>(f.record)->landmark);
            default:
                return false;
        }
    }

    bool start_object(std::size_t) {
        if (depth_ == 0) {
            if (done_) return false;
            return push(Context::document, &configuration_);
        }
        Frame& f = frames_[depth_ - 1];
        switch (f.context) {
            case Context::document:
                if (f.key == document_tracking) return push(Context::tracking, nullptr);
                if (f.key == document_controls) return push(Context::controls, nullptr);
                return false;
            case Context::controls: {
                if (f.key < 0 || f.key >= static_cast<int>(control_bindings.size())) return false;
                return push(Context::binding,
                            &(configuration_.*control_bindings[static_cast<std::size_t>(f.key)]));
            }
            case Context::inputs:
                return next(f, schema::max_inputs) && push(Context::input, &configuration_.inputs.emplace_back());
            case Context::keyboard:
                return next(f, schema::max_keyboard_actions) &&
                       push(Context::keyboard_action, &static_cast<Motion*>(f.record)->keyboard.emplace_back());
            case Context::constraints:
                return next(f, schema::max_constraints) &&
                       push(Context::constraint,
                            &static_cast<std::vector<SpatialConstraint>*>(f.record)->emplace_back());
            case Context::fingers:
                return next(f, schema::max_fingers) &&
                       push(Context::finger, &static_cast<std::vector<FingerConstraint>*>(f.record)->emplace_back());
            case Context::steps:
                return next(f, schema::max_steps) &&
                       push(Context::step, &static_cast<Motion*>(f.record)->steps.emplace_back());
            case Context::recordings:
                return next(f, schema::max_recordings) &&
                       push(Context::recording, &static_cast<Motion*>(f.record)->recordings.emplace_back());
            case Context::constraint:
                if (f.key != constraint_interaction) return false;
                return push(Context::interaction,
                            &static_cast<SpatialConstraint*>(f.record)->interaction.emplace());
            default:
                return false;
        }
    }

    bool start_array(std::size_t) {
        if (depth_ == 0) return false;
        Frame& f = frames_[depth_ - 1];
        switch (f.context) {
            case Context::document:
                return f.key == document_inputs && push(Context::inputs, nullptr);
            case Context::input: {
                auto* input = static_cast<Motion*>(f.record);
                switch (f.key) {
                    case input_keyboard: return push(Context::keyboard, input);
                    case input_constraints: return push(Context::constraints, &input->constraints);
                    case input_fingers: return push(Context::fingers, &input->fingers);
                    case input_steps: return push(Context::steps, input);
                    case input_recordings: return push(Context::recordings, input);
                    default: return false;
                }
            }
            case Context::keyboard_action:
                return f.key == keyboard_action_keys && push(Context::keys, f.record);
            case Context::constraint: {
                auto* constraint = static_cast<SpatialConstraint*>(f.record);
                if (f.key == constraint_cell) return push(Context::cell, &constraint->cell);
                if (f.key == constraint_fingers) return push(Context::fingers, &constraint->fingers);
                return false;
            }
            case Context::step: {
                auto* step = static_cast<Step*>(f.record);
                if (f.key == step_constraints) return push(Context::constraints, &step->constraints);
                if (f.key == step_fingers) return push(Context::fingers, &step->fingers);
                return false;
            }
            case Context::recording:
                return f.key == recording_points && push(Context::points, f.record);
            case Context::points:
                return next(f, schema::max_points) && push(Context::point, f.record);
            default:
                return false;
        }
    }

    bool key(string_t& name) {
        Frame& f = frames_[depth_ - 1];
        const std::span<const std::string_view> keys = admitted(f.context);
        const auto found = std::find(keys.begin(), keys.end(), name);
        if (found == keys.end()) return false;
        const auto position = static_cast<int>(found - keys.begin());
        const std::uint32_t bit = 1u << position;
        if ((f.seen & bit) != 0) return false;  // a repeated key: the checked path keeps the later value
        f.seen |= bit;
        f.key = position;
        return true;
    }

    bool end_object() {
        Frame& f = frames_[depth_ - 1];
        if ((f.seen & required(f.context)) != required(f.context)) return false;
        // Exactly one of "keys" and "text".
        if (f.context == Context::keyboard_action && f.seen != 1u << keyboard_action_keys &&
            f.seen != 1u << keyboard_action_text) {
            return false;
        }
        if (f.context == Context::document) done_ = true;
        --depth_;
        return true;
    }

    bool end_array() {
        Frame& f = frames_[depth_ - 1];
        if (f.context == Context::cell && f.count != 2 && f.count != 4) return false;
        if (f.context == Context::point) {
            if (f.count != 2) return false;
            static_cast<RecordedTrace*>(f.record)->points.emplace_back(point_[0], point_[1]);
        }
        --depth_;
        return true;
    }

private:
    enum class Context {
        document, tracking, controls, binding, inputs, input, keyboard, keyboard_action, keys, constraints,
        constraint, cell, interaction, fingers, finger, steps, step, recordings, recording, points, point
    };
    // Positions of the keys in the schema's key lists.
    static constexpr int document_schema_version = at(schema::document_keys, "schema_version"),
                         document_tracking = at(schema::document_keys, "tracking"),
                         document_controls = at(schema::document_keys, "controls"),
                         document_inputs = at(schema::document_keys, "inputs");
    static constexpr int tracking_hands = at(schema::tracking_keys, "hands");
    static constexpr int controls_validation_ms = at(schema::controls_keys, schema::validation_ms.key),
                         controls_post_gesture_delay_ms = at(schema::controls_keys, schema::post_gesture_delay_ms.key);
    static constexpr int binding_gesture = at(schema::binding_keys, "gesture");
    static constexpr int input_id = at(schema::input_keys, "id"), input_name = at(schema::input_keys, "name"),
                         input_action = at(schema::input_keys, "action"),
                         input_keyboard = at(schema::input_keys, "keyboard"),
                         input_mirror = at(schema::input_keys, "mirror"),
                         input_action_mode = at(schema::input_keys, "action_mode"),
                         input_repeat_interval_ms = at(schema::input_keys, schema::repeat_interval_ms.key),
                         input_space = at(schema::input_keys, "space"),
                         input_max_duration_ms = at(schema::input_keys, schema::max_duration_ms.key),
                         input_cooldown_ms = at(schema::input_keys, schema::cooldown_ms.key),
                         input_constraints = at(schema::input_keys, "constraints"),
                         input_fingers = at(schema::input_keys, "fingers"),
                         input_steps = at(schema::input_keys, "steps"),
                         input_recordings = at(schema::input_keys, "recordings");
    static constexpr int keyboard_action_keys = at(schema::keyboard_action_keys, "keys"),
                         keyboard_action_text = at(schema::keyboard_action_keys, "text");
    static constexpr int constraint_id = at(schema::constraint_keys, "id"),
                         constraint_landmark = at(schema::constraint_keys, "landmark"),
                         constraint_cell = at(schema::constraint_keys, "cell"),
                         constraint_type = at(schema::constraint_keys, "type"),
                         constraint_priority = at(schema::constraint_keys, "priority"),
                         constraint_tolerance_for = at(schema::constraint_keys, "tolerance_for"),
                         constraint_order = at(schema::constraint_keys, schema::constraint_order.key),
                         constraint_fingers = at(schema::constraint_keys, "fingers"),
                         constraint_interaction = at(schema::constraint_keys, "interaction");
    static constexpr int interaction_hand = at(schema::interaction_keys, "hand"),
                         interaction_gesture = at(schema::interaction_keys, "gesture"),
                         interaction_hold_ms = at(schema::interaction_keys, schema::interaction_hold_ms.key);
    static constexpr int finger_hand = at(schema::finger_keys, "hand"),
                         finger_finger = at(schema::finger_keys, "finger"),
                         finger_pose = at(schema::finger_keys, "pose"),
                         finger_stable_ms = at(schema::finger_keys, schema::stable_ms.key),
                         finger_grace_ms = at(schema::finger_keys, schema::grace_ms.key);
    static constexpr int step_id = at(schema::step_keys, "id"), step_mode = at(schema::step_keys, "mode"),
                         step_hold_ms = at(schema::step_keys, schema::step_hold_ms.key),
                         step_constraints = at(schema::step_keys, "constraints"),
                         step_fingers = at(schema::step_keys, "fingers");
    static constexpr int recording_landmark = at(schema::recording_keys, "landmark"),
                         recording_points = at(schema::recording_keys, "points");

    static std::span<const std::string_view> admitted(Context context) {
        switch (context) {
            case Context::document:
                return schema::document_keys;
            case Context::tracking: return schema::tracking_keys;
            case Context::controls: return schema::controls_keys;
            case Context::binding: return schema::binding_keys;
            case Context::input: return schema::input_keys;
            case Context::keyboard_action: return schema::keyboard_action_keys;
            case Context::constraint: return schema::constraint_keys;
            case Context::interaction: return schema::interaction_keys;
            case Context::finger: return schema::finger_keys;
            case Context::step: return schema::step_keys;
            case Context::recording: return schema::recording_keys;
            default: return {};
        }
    }

    // Keys that must be present, as bits of their positions.
    static std::uint32_t required(Context context) {
        using schema::required_bits;
        static constexpr std::uint32_t document = required_bits(schema::document_keys, {"schema_version", "inputs"});
        static constexpr std::uint32_t binding = required_bits(schema::binding_keys, {"gesture", "hand"});
        static constexpr std::uint32_t input = required_bits(schema::input_keys, {"id", "name", "action"});
        static constexpr std::uint32_t constraint =
            required_bits(schema::constraint_keys, {"id", "landmark", "cell", "type", "priority"});
        static constexpr std::uint32_t interaction = required_bits(schema::interaction_keys, {"hand", "gesture"});
        static constexpr std::uint32_t finger = required_bits(schema::finger_keys, {"hand", "finger", "pose"});
        static constexpr std::uint32_t step = required_bits(schema::step_keys, {"id", "constraints"});
        static constexpr std::uint32_t recording = required_bits(schema::recording_keys, {"landmark", "points"});
        switch (context) {
            case Context::document: return document;
            case Context::binding: return binding;
            case Context::input: return input;
            case Context::constraint: return constraint;
            case Context::interaction: return interaction;
            case Context::finger: return finger;
            case Context::step: return step;
            case Context::recording: return recording;
            default: return 0;
        }
    }

    struct Frame {
        Context context;
        void* record;
        int key = -1;
        std::uint32_t seen = 0;
        std::size_t count = 0;
    };

    bool push(Context context, void* record) {
        if (depth_ == frames_.size()) return false;
        frames_[depth_++] = Frame{context, record};
        return true;
    }
    static bool next(Frame& list, std::size_t maximum) { return list.count++ < maximum; }

    template <typename Enumeration, std::size_t count>
    static bool pick(const std::string& text, const std::array<std::string_view, count>& texts, Enumeration& out) {
        return schema::value_of(texts, text, out);
    }

    static bool landmark(const std::string& name, std::int32_t& out) {
        for (const LandmarkEntry& entry : landmarks()) {
            if (entry.name == name) {
                out = entry.index;
                return true;
            }
        }
        return false;
    }

    // A whole number: signed when the text had a minus sign. Above the maximum of a signed 64-bit value
    // it is handled by the caller.
    bool whole(std::int64_t number, bool is_unsigned = false) {
        if (depth_ == 0) return false;
        Frame& f = frames_[depth_ - 1];
        const auto within = [&](const schema::IntegerField& field, auto& out) {
            if (number < field.minimum || number > field.maximum) return false;
            out = static_cast<std::remove_reference_t<decltype(out)>>(number);
            return true;
        };
        switch (f.context) {
            case Context::document:
                return f.key == document_schema_version && number == schema::schema_version.fallback;
            case Context::controls:
                if (f.key == controls_validation_ms) return within(schema::validation_ms, configuration_.validation_ms);
                if (f.key == controls_post_gesture_delay_ms) {
                    return within(schema::post_gesture_delay_ms, configuration_.post_gesture_delay_ms);
                }
                return false;
            case Context::input: {
                auto& input = *static_cast<Motion*>(f.record);
                switch (f.key) {
                    case input_repeat_interval_ms: return within(schema::repeat_interval_ms, input.repeat_interval_ms);
                    case input_max_duration_ms: return within(schema::max_duration_ms, input.max_duration_ms);
                    case input_cooldown_ms: return within(schema::cooldown_ms, input.cooldown_ms);
                    default: return false;
                }
            }
            case Context::keys: {
                std::int32_t key = 0;
                if (!next(f, schema::max_keys) || !within(schema::key_code, key)) return false;
                static_cast<KeyboardAction*>(f.record)->keys.push_back(key);
                return true;
            }
            case Context::constraint:
                return f.key == constraint_order &&
                       within(schema::constraint_order, static_cast<SpatialConstraint*>(f.record)->order);
            case Context::cell: {
                auto& cell = *static_cast<Cell*>(f.record);
                switch (f.count++) {
                    case 0: return within(schema::cell_place, cell.x);
                    case 1: return within(schema::cell_place, cell.y);
                    case 2: return within(schema::cell_size, cell.width);
                    case 3: return within(schema::cell_size, cell.height);
                    default: return false;
                }
            }
            case Context::interaction:
                return f.key == interaction_hold_ms &&
                       within(schema::interaction_hold_ms, static_cast<InteractionSettings*>(f.record)->hold_ms);
            case Context::finger: {
                auto& finger = *static_cast<FingerConstraint*>(f.record);
                if (f.key == finger_stable_ms) return within(schema::stable_ms, finger.stable_ms);
                if (f.key == finger_grace_ms) return within(schema::grace_ms, finger.grace_ms);
                return false;
            }
            case Context::step:
                return f.key == step_hold_ms && within(schema::step_hold_ms, static_cast<Step*>(f.record)->hold_ms);
            case Context::point:
                if (f.count >= 2) return false;
                // The library converts a stored number to float from its own type.
                point_[f.count++] = is_unsigned ? static_cast<float>(static_cast<std::uint64_t>(number))
                                                : static_cast<float>(number);
                return true;
            default:
                return false;
        }
    }

    Configuration& configuration_;
    std::array<Frame, 12> frames_{};
    std::size_t depth_ = 0;
    bool done_ = false;
    std::array<float, 2> point_{};
};

// ---- rendering ----

// Writes JSON text in the layout of the library's serializer with four-space indentation: one member or
// element per line, "[]" and "{}" for empty containers. The callers write object members in ascending key
// order, the order of the library's sorted objects.
class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out), used_(out.size()) {}
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;
    // Gives the text its final length.
    ~TextWriter() { out_.resize(used_); }

    void open(char bracket) {
        put(&bracket, 1);
        empty_[++level_] = true;
    }
    void close(char bracket) {
        if (!empty_[level_--]) put(line_breaks.data() + 1, 1 + indent_width());
        put(&bracket, 1);
    }
    // Starts the next element of the open array: a line of its own at the next indentation.
    void element() {
        const std::size_t skip = empty_[level_] ? 1 : 0;
        empty_[level_] = false;
        put(line_breaks.data() + skip, 2 - skip + indent_width());
    }
    // Starts the next member of the open object; keys are plain ASCII literals.
    template <std::size_t size>
    void key(const char (&name)[size]) {
        element();
        char* at = room(size + 3);
        at[0] = '"';
        std::memcpy(at + 1, name, size - 1);
        std::memcpy(at + size, "\": ", 3);
        used_ += size + 3;
    }

    void string(std::string_view text) {
        // Plain printable ASCII needs no escaping; anything else goes through the library's own
        // serializer, which escapes it or refuses invalid UTF-8 with its own error.
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
        });
        if (plain) {
            char* at = room(text.size() + 2);
            at[0] = '"';
            std::memcpy(at + 1, text.data(), text.size());
            at[text.size() + 1] = '"';
            used_ += text.size() + 2;
        } else {
            const std::string escaped = json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::strict);
            put(escaped.data(), escaped.size());
        }
    }
    void integer(std::int64_t number) {
        char* at = room(24);
        used_ = static_cast<std::size_t>(std::to_chars(at, at + 24, number).ptr - out_.data());
    }
    void real(double number) {
        if (!std::isfinite(number)) {
            put("null", 4);
            return;
        }
        char* at = room(64);
        used_ = static_cast<std::size_t>(nlohmann::detail::to_chars(at, at + 64, number) - out_.data());
    }
    void boolean(bool flag) { flag ? put("true", 4) : put("false", 5); }

    template <typename Enumeration, std::size_t count>
    void text(const std::array<std::string_view, count>& texts, Enumeration value) {
        string(texts.at(static_cast<std::size_t>(value)));
    }

private:
    // A line feed with a comma before it and the deepest indentation after it; each break is a slice.
    static constexpr std::string_view line_breaks =
        ",\n                                                                ";

    std::size_t indent_width() const { return static_cast<std::size_t>(level_) * 4; }

    // Room for at least `size` more bytes after the text written so far; the string grows in large steps
    // and is cut to the written length at the end.
    char* room(std::size_t size) {
        if (out_.size() - used_ < size) out_.resize(std::max(out_.size() * 2, used_ + size + 4096));
        return out_.data() + used_;
    }
    void put(const char* data, std::size_t size) {
        std::memcpy(room(size), data, size);
        used_ += size;
    }

    std::string& out_;
    std::size_t used_;
    int level_ = 0;
    std::array<bool, 16> empty_{};
};

void render_binding(TextWriter& w, const ControlBinding& binding) {
    w.open('{');
    w.key("gesture");
    w.text(schema::gesture_texts, binding.gesture);
    w.key("hand");
    w.text(schema::hand_texts, binding.hand);
    w.close('}');
}

void render_fingers(TextWriter& w, const std::vector<FingerConstraint>& fingers) {
    w.open('[');
    for (const FingerConstraint& finger : fingers) {
        w.element();
        w.open('{');
        w.key("finger");
        w.text(schema::finger_texts, finger.finger);
        w.key("grace_ms");
        w.integer(finger.grace_ms);
        w.key("hand");
        w.text(schema::hand_texts, finger.hand);
        w.key("pose");
        w.text(schema::pose_texts, finger.pose);
        w.key("stable_ms");
        w.integer(finger.stable_ms);
        w.close('}');
    }
    w.close(']');
}

void render_constraints(TextWriter& w, const std::vector<SpatialConstraint>& constraints) {
    w.open('[');
    for (const SpatialConstraint& constraint : constraints) {
        w.element();
        w.open('{');
        w.key("cell");
        w.open('[');
        for (const std::int32_t number : {constraint.cell.x, constraint.cell.y, constraint.cell.width,
                                          constraint.cell.height}) {
            w.element();
            w.integer(number);
        }
        w.close(']');
        w.key("fingers");
        render_fingers(w, constraint.fingers);
        w.key("id");
        w.string(constraint.id);
        if (constraint.interaction) {
            w.key("interaction");
            w.open('{');
            w.key("gesture");
            w.text(schema::gesture_texts, constraint.interaction->gesture);
            w.key("hand");
            w.text(schema::hand_texts, constraint.interaction->hand);
            w.key("hold_ms");
            w.integer(constraint.interaction->hold_ms);
            w.close('}');
        }
        w.key("landmark");
        w.string(landmark_name(constraint.landmark));
        w.key("order");
        w.integer(constraint.order);
        w.key("priority");
        w.text(schema::priority_texts, constraint.priority);
        w.key("tolerance_for");
        w.string(constraint.tolerance_for);
        w.key("type");
        w.text(schema::constraint_type_texts, constraint.type);
        w.close('}');
    }
    w.close(']');
}

void render_input(TextWriter& w, const Motion& input) {
    w.open('{');
    w.key("action");
    w.string(input.action.empty() ? input.id : input.action);
    w.key("action_mode");
    w.text(schema::action_mode_texts, input.action_mode);
    w.key("constraints");
    render_constraints(w, input.constraints);
    w.key("cooldown_ms");
    w.integer(input.cooldown_ms);
    w.key("fingers");
    render_fingers(w, input.fingers);
    w.key("id");
    w.string(input.id);
    w.key("keyboard");
    w.open('[');
    for (const KeyboardAction& action : input.keyboard) {
        w.element();
        w.open('{');
        if (action.type == KeyboardActionType::text) {
            w.key("text");
            w.string(action.text);
        } else {
            w.key("keys");
            w.open('[');
            for (const std::int32_t key : action.keys) {
                w.element();
                w.integer(key);
            }
            w.close(']');
        }
        w.close('}');
    }
    w.close(']');
    w.key("max_duration_ms");
    w.integer(input.max_duration_ms);
    w.key("mirror");
    w.boolean(input.mirror);
    w.key("name");
    w.string(input.name.empty() ? input.id : input.name);
    w.key("recordings");
    w.open('[');
    for (const RecordedTrace& trace : input.recordings) {
        w.element();
        w.open('{');
        w.key("landmark");
        w.string(landmark_name(trace.landmark));
        w.key("points");
        w.open('[');
        for (const auto& [x, y] : trace.points) {
            w.element();
            w.open('[');
            w.element();
            w.real(static_cast<double>(x));
            w.element();
            w.real(static_cast<double>(y));
            w.close(']');
        }
        w.close(']');
        w.close('}');
    }
    w.close(']');
    w.key("repeat_interval_ms");
    w.integer(input.repeat_interval_ms);
    w.key("space");
    w.text(schema::space_texts, input.space);
    w.key("steps");
    w.open('[');
    for (const Step& step : input.steps) {
        w.element();
        w.open('{');
        w.key("constraints");
        render_constraints(w, step.constraints);
        w.key("fingers");
        render_fingers(w, step.fingers);
        w.key("hold_ms");
        w.integer(step.hold_ms);
        w.key("id");
        w.string(step.id);
        w.key("mode");
        w.text(schema::step_mode_texts, step.mode);
        w.close('}');
    }
    w.close(']');
    w.close('}');
}

}  // namespace

Configuration read_v2(const json& document) {
    DocumentPath place;
    Configuration configuration;
    try {
        configuration = Reader(place).document(document);
    } catch (const ConfigurationError&) {
        throw;
    } catch (const json::type_error& e) {
        throw Located<json::type_error>(e, place.text());
    } catch (const json::out_of_range& e) {
        throw Located<json::out_of_range>(e, place.text());
    }
    validate(configuration);
    return configuration;
}

json write_v2(const Configuration& configuration) {
    json document = json::object();
    document["schema_version"] = schema::schema_version.fallback;
    document["tracking"] = json::object({{"hands", configuration.hands}});
    json controls = json::object();
    for (std::size_t control = 0; control < schema::control_names.size(); ++control) {
        controls[std::string(schema::control_names[control])] =
            write_binding(configuration.*control_bindings[control]);
    }
    controls["validation_ms"] = configuration.validation_ms;
    controls["post_gesture_delay_ms"] = schema::post_gesture_delay_ms.fallback;
    document["controls"] = std::move(controls);
    document["inputs"] = json::array();
    for (const Motion& input : configuration.inputs) document["inputs"].push_back(write_input(input));
    return document;
}

void render_v2(const Configuration& configuration, std::string& out) {
    TextWriter w(out);
    w.open('{');
    w.key("controls");
    w.open('{');
    w.key("post_gesture_delay_ms");
    w.integer(schema::post_gesture_delay_ms.fallback);
    w.key("recalibrate");
    render_binding(w, configuration.recalibrate);
    w.key("record_toggle");
    render_binding(w, configuration.record_toggle);
    w.key("restart");
    render_binding(w, configuration.restart);
    w.key("validation_ms");
    w.integer(configuration.validation_ms);
    w.close('}');
    w.key("inputs");
    w.open('[');
    for (const Motion& input : configuration.inputs) {
        w.element();
        render_input(w, input);
    }
    w.close(']');
    w.key("schema_version");
    w.integer(schema::schema_version.fallback);
    w.key("tracking");
    w.open('{');
    w.key("hands");
    w.boolean(configuration.hands);
    w.close('}');
    w.close('}');
}

bool read_v2_events(std::string_view text, Configuration& configuration) {
    EventReader reader(configuration);
    return json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true, false) &&
           reader.finished();
}

}  // namespace orv::format::detail
