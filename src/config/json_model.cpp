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

#include "config/configuration_error.hpp"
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
    void fields(const json& value, std::initializer_list<std::string_view> admitted) {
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

    template <typename Enumeration, std::size_t count>
    Enumeration choice(const json& value, const std::array<std::string_view, count>& texts) {
        const auto text = value.get<std::string>();
        for (std::size_t position = 0; position < count; ++position) {
            if (texts[position] == text) return static_cast<Enumeration>(position);
        }
        refuse("Unknown option: " + text, allowed_texts(texts));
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

    std::int32_t integer(const json& object, std::string_view key, std::int32_t fallback, std::int32_t minimum,
                         std::int32_t maximum) {
        place_.key(key);
        const auto member = object.find(key);
        const std::int32_t number = member == object.end() ? fallback : integer(*member, minimum, maximum);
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
        fields(object, {"gesture", "hand"});
        ControlBinding binding;
        binding.gesture = choice<Gesture>(object, "gesture", gesture_texts);
        binding.hand = choice<HandSide>(object, "hand", hand_texts);
        return binding;
    }

    std::vector<FingerConstraint> fingers(const json& object) {
        std::vector<FingerConstraint> fingers;
        list(object, "fingers", 10, false, [&](const json& element) {
            fields(element, {"hand", "finger", "pose", "stable_ms", "grace_ms"});
            FingerConstraint finger;
            finger.hand = choice<HandSide>(element, "hand", hand_texts);
            finger.finger = choice<Finger>(element, "finger", finger_texts);
            finger.pose = choice<FingerPose>(element, "pose", pose_texts);
            finger.stable_ms = integer(element, "stable_ms", 100, 50, 500);
            finger.grace_ms = integer(element, "grace_ms", 150, 0, 300);
            fingers.push_back(finger);
        });
        return fingers;
    }

    Cell cell(const json& object) {
        const json& value = required(object, "cell");
        array(value, 4);
        if (value.size() != 2 && value.size() != 4) refuse("cell must be [x,y] or [x,y,width,height]");
        Cell cell;
        const auto element = [&](std::size_t position, std::int32_t minimum, std::int32_t maximum) {
            place_.index(position);
            const std::int32_t number = integer(value[position], minimum, maximum);
            place_.pop();
            return number;
        };
        cell.x = element(0, -9, 17);
        cell.y = element(1, -9, 17);
        if (value.size() == 4) {
            cell.width = element(2, 1, 27);
            cell.height = element(3, 1, 27);
        }
        place_.pop();
        return cell;
    }

    InteractionSettings interaction(const json& object) {
        fields(object, {"hand", "gesture", "hold_ms"});
        InteractionSettings interaction;
        interaction.hand = choice<HandSide>(object, "hand", hand_texts);
        interaction.gesture = choice<Gesture>(object, "gesture", gesture_texts);
        interaction.hold_ms = integer(object, "hold_ms", 0, 0, 60000);
        return interaction;
    }

    std::vector<SpatialConstraint> constraints(const json& object, bool is_required) {
        std::vector<SpatialConstraint> constraints;
        list(object, "constraints", 1024, is_required, [&](const json& element) {
            fields(element, {"id", "landmark", "cell", "type", "priority", "tolerance_for", "order", "fingers",
                             "interaction"});
            SpatialConstraint constraint;
            constraint.id = string(element, "id");
            constraint.landmark = landmark(element, "landmark");
            constraint.cell = cell(element);
            constraint.type = choice<ConstraintType>(element, "type", constraint_type_texts);
            constraint.priority = choice<Priority>(element, "priority", priority_texts);
            constraint.order = integer(element, "order", 0, 0, 1024);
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
        fields(object, {"keys", "text"});
        const bool has_keys = object.contains("keys");
        if (has_keys == object.contains("text")) refuse("Keyboard action requires keys or text, exclusively");
        KeyboardAction action;
        if (!has_keys) {
            action.type = KeyboardActionType::text;
            action.text = string(object, "text");
            return action;
        }
        action.type = KeyboardActionType::shortcut;
        list(object, "keys", 255, true, [&](const json& key) { action.keys.push_back(integer(key, 1, 255)); });
        return action;
    }

    Step step(const json& object) {
        fields(object, {"id", "mode", "hold_ms", "constraints", "fingers"});
        Step step;
        step.id = string(object, "id");
        step.mode = choice<StepMode>(object, "mode", StepMode::visited, step_mode_texts);
        step.hold_ms = integer(object, "hold_ms", 0, 0, 1000);
        step.constraints = constraints(object, true);
        step.fingers = fingers(object);
        return step;
    }

    RecordedTrace recording(const json& object) {
        fields(object, {"landmark", "points"});
        RecordedTrace trace;
        trace.landmark = landmark(object, "landmark");
        const json& points = required(object, "points");
        trace.points.reserve(points.is_array() ? std::min<std::size_t>(points.size(), 2048) : 0);
        elements(points, 2048, [&](const json& point) {
            array(point, 2);
            if (point.size() != 2 || !point[0].is_number() || !point[1].is_number()) refuse("Invalid recorded point");
            trace.points.emplace_back(point[0].get<float>(), point[1].get<float>());
        });
        place_.pop();
        return trace;
    }

    Motion input(const json& object) {
        fields(object, {"id", "name", "action", "keyboard", "mirror", "action_mode", "repeat_interval_ms", "space",
                        "max_duration_ms", "cooldown_ms", "constraints", "fingers", "steps", "recordings"});
        Motion input;
        input.id = string(object, "id");
        input.name = string(object, "name");
        input.action = string(object, "action");
        list(object, "keyboard", 256, false,
             [&](const json& action) { input.keyboard.push_back(keyboard_action(action)); });
        input.mirror = boolean(object, "mirror");
        input.action_mode = choice<ActionMode>(object, "action_mode", ActionMode::single_press, action_mode_texts);
        input.repeat_interval_ms = integer(object, "repeat_interval_ms", 200, 20, 60000);
        input.space = choice<CoordinateSpace>(object, "space", CoordinateSpace::calibrated, space_texts);
        input.max_duration_ms = integer(object, "max_duration_ms", 0, 0, 10000);
        input.cooldown_ms = integer(object, "cooldown_ms", 0, 0, 10000);
        input.constraints = constraints(object, false);
        input.fingers = fingers(object);
        list(object, "steps", 64, false, [&](const json& step_object) { input.steps.push_back(step(step_object)); });
        list(object, "recordings", 34, false,
             [&](const json& recording_object) { input.recordings.push_back(recording(recording_object)); });
        return input;
    }
};

Configuration Reader::document(const json& document) {
    fields(document, {"schema_version", "tracking", "controls", "inputs"});
    Configuration configuration;
    if (document.contains("tracking")) {
        const json& tracking = required(document, "tracking");
        fields(tracking, {"hands"});
        configuration.hands = boolean(tracking, "hands");
        place_.pop();
    }
    if (document.contains("controls")) {
        const json& controls = required(document, "controls");
        fields(controls, {"restart", "recalibrate", "record_toggle", "validation_ms", "post_gesture_delay_ms"});
        for (const auto& [key, binding_field] :
             {std::pair{"restart", &Configuration::restart}, std::pair{"recalibrate", &Configuration::recalibrate},
              std::pair{"record_toggle", &Configuration::record_toggle}}) {
            if (!controls.contains(key)) continue;
            configuration.*binding_field = binding(required(controls, key));
            place_.pop();
        }
        configuration.validation_ms = integer(controls, "validation_ms", 250, 100, 1000);
        configuration.post_gesture_delay_ms = integer(controls, "post_gesture_delay_ms", 1000, 1000, 1000);
        place_.pop();
    }
    const json& inputs = required(document, "inputs");
    configuration.inputs.reserve(inputs.is_array() ? std::min<std::size_t>(inputs.size(), 64) : 0);
    elements(inputs, 64, [&](const json& object) { configuration.inputs.push_back(input(object)); });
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
