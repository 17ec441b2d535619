// The in-memory configuration: plain value records with their defaults (the schema's, config/schema.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/schema.hpp"
#include "engine/geometry.hpp"

namespace orv {

enum class HandSide : std::int32_t { left = 0, right = 1 };
enum class Gesture : std::int32_t { none = 0, thumb = 1, v = 2, ok = 3, open_palm = 4, fist = 5 };
enum class StepMode : std::int32_t { visited = 0, simultaneous = 1, ordered = 2 };
enum class CoordinateSpace : std::int32_t { body = 0, calibrated = 1 };
enum class ActionMode : std::int32_t { single_press = 0, hold = 1, repeat = 2 };
enum class Priority : std::int32_t { high = 0, low = 1 };
enum class ConstraintType : std::int32_t { required = 0, forbidden = 1, trigger = 2, interaction = 3 };
enum class FingerPose : std::int32_t { extended = 0, closed = 1 };
enum class Finger : std::int32_t { thumb = 0, index = 1, middle = 2, ring = 3, pinky = 4 };
enum class KeyboardActionType : std::int32_t { shortcut = 0, text = 1 };

struct ControlBinding {
    Gesture gesture = Gesture::none;
    HandSide hand = HandSide::left;
    bool operator==(const ControlBinding&) const = default;
};

struct FingerConstraint {
    HandSide hand = HandSide::left;
    Finger finger = Finger::index;
    FingerPose pose = FingerPose::extended;
    std::int32_t stable_ms = schema::stable_ms.fallback;
    std::int32_t grace_ms = schema::grace_ms.fallback;
    bool operator==(const FingerConstraint&) const = default;
};

struct InteractionSettings {
    HandSide hand = HandSide::left;
    Gesture gesture = Gesture::none;
    std::int32_t hold_ms = schema::interaction_hold_ms.fallback;
    bool operator==(const InteractionSettings&) const = default;
};

struct SpatialConstraint {
    std::string id;
    std::int32_t landmark = 15;  // "left_wrist"
    Cell cell{0, 0, 1, 1};
    ConstraintType type = ConstraintType::required;
    Priority priority = Priority::high;
    std::string tolerance_for;
    std::vector<FingerConstraint> fingers;
    std::int32_t order = schema::constraint_order.fallback;  // 0: no order group
    std::optional<InteractionSettings> interaction;
    bool operator==(const SpatialConstraint&) const = default;
};

struct Step {
    std::string id;
    StepMode mode = StepMode::visited;
    std::vector<SpatialConstraint> constraints;
    std::vector<FingerConstraint> fingers;
    std::int32_t hold_ms = schema::step_hold_ms.fallback;
    bool operator==(const Step&) const = default;
};

struct KeyboardAction {
    KeyboardActionType type = KeyboardActionType::shortcut;
    std::vector<std::int32_t> keys;
    std::string text;
    bool operator==(const KeyboardAction&) const = default;
};

struct RecordedTrace {
    std::int32_t landmark = 15;
    std::vector<std::pair<float, float>> points;  // grid coordinates (x, y)
    bool operator==(const RecordedTrace&) const = default;
};

struct Motion {
    std::string id;
    std::int64_t max_duration_ms = schema::max_duration_ms.fallback;
    std::int64_t cooldown_ms = schema::cooldown_ms.fallback;
    std::vector<KeyboardAction> keyboard;
    ActionMode action_mode = ActionMode::single_press;
    std::int32_t repeat_interval_ms = schema::repeat_interval_ms.fallback;
    std::string name;
    std::string action;
    bool mirror = false;
    CoordinateSpace space = CoordinateSpace::calibrated;
    std::vector<SpatialConstraint> constraints;
    std::vector<Step> steps;
    std::vector<FingerConstraint> fingers;
    std::vector<RecordedTrace> recordings;
    bool operator==(const Motion&) const = default;
};

struct Configuration {
    std::vector<Motion> inputs;
    bool hands = false;
    ControlBinding restart;
    ControlBinding recalibrate;
    ControlBinding record_toggle;
    std::int32_t validation_ms = schema::validation_ms.fallback;
    std::int32_t post_gesture_delay_ms = schema::post_gesture_delay_ms.fallback;
    bool operator==(const Configuration&) const = default;
};

// The binding of each gesture control, in the order of schema::control_names.
inline constexpr std::array<ControlBinding Configuration::*, 3> control_bindings{
    &Configuration::restart, &Configuration::recalibrate, &Configuration::record_toggle};
static_assert(control_bindings.size() == schema::control_names.size());

}  // namespace orv
