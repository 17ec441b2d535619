#include "config/motion_validation.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/configuration_error.hpp"
#include "config/schema.hpp"
#include "input/keyboard.hpp"
#include "input/landmark.hpp"

namespace orv {
namespace {

using IdSet = std::unordered_set<std::string_view>;

using schema::max_constraints;
using schema::max_fingers;
using schema::max_inputs;
using schema::max_points;
using schema::max_recordings;
using schema::max_steps;
constexpr std::size_t max_id_bytes = 80;
constexpr std::size_t max_text_bytes = 80;
constexpr std::size_t max_constraints_per_input = 4096;
constexpr float grid_min = -9.0f;
constexpr float grid_end = 18.0f;

// Raised with the place of the refused record or field, as the document names it.
[[noreturn]] void fail(const DocumentPath& place, const char* message) {
    throw Located<std::runtime_error>(std::runtime_error(message), place.text());
}

// Enumerations may hold any 32-bit value when a record is built in code; compare the raw value.
template <typename Enum>
bool within(Enum value, Enum first, Enum last) {
    const auto raw = static_cast<std::int32_t>(value);
    return raw >= static_cast<std::int32_t>(first) && raw <= static_cast<std::int32_t>(last);
}

bool valid_hand(HandSide hand) { return within(hand, HandSide::left, HandSide::right); }

bool valid_id(std::string_view id) { return !id.empty() && id.size() <= max_id_bytes; }

bool high_non_forbidden(const SpatialConstraint& c) {
    return c.priority == Priority::high && c.type != ConstraintType::forbidden;
}

bool trigger_type(ConstraintType type) {
    return type == ConstraintType::trigger || type == ConstraintType::interaction;
}

// Alternatives and trigger pairs are keyed by (landmark, order); both fit 32 bits once checked.
std::uint64_t lane_key(const SpatialConstraint& c) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.landmark)) << 32) |
           static_cast<std::uint32_t>(c.order);
}

// Finger-list validator: one scope's finger constraints (or those of one spatial constraint).
// The place is the record that owns the list; the list's entries are named below it.
void fingers(const std::vector<FingerConstraint>& list, DocumentPath& place) {
    place.key("fingers");
    if (list.size() > max_fingers) fail(place, "Too many finger constraints");
    std::array<std::array<bool, 5>, 2> seen{};
    place.index(0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const FingerConstraint& f = list[i];
        place.replace_index(i);
        if (!valid_hand(f.hand) || !within(f.finger, Finger::thumb, Finger::pinky) ||
            !within(f.pose, FingerPose::extended, FingerPose::closed) || !schema::stable_ms.admits(f.stable_ms) ||
            !schema::grace_ms.admits(f.grace_ms))
            fail(place, "Invalid finger constraint");
        bool& flag = seen[static_cast<std::size_t>(f.hand)][static_cast<std::size_t>(f.finger)];
        if (flag) fail(place, "Duplicate finger binding in one scope");
        flag = true;
    }
    place.pop();
    place.pop();
}

bool cell_inside_grid(const Cell& cell) {
    // 64-bit sums: x and y are unbounded above when a record is built in code.
    const std::int64_t right = std::int64_t{cell.x} + cell.width;
    const std::int64_t bottom = std::int64_t{cell.y} + cell.height;
    return cell.x >= schema::cell_place.minimum && cell.y >= schema::cell_place.minimum &&
           schema::cell_size.admits(cell.width) && schema::cell_size.admits(cell.height) && right <= 18 &&
           bottom <= 18;
}

bool tolerance_partner(const SpatialConstraint& low, const SpatialConstraint& high) {
    return high.id == low.tolerance_for && high.priority == Priority::high &&
           high.landmark == low.landmark && high.type == low.type &&
           high.interaction == low.interaction;
}

// Constraint-list validator: one scope's spatial constraints; accepted ids go into the input's set.
// Names a field of the current record for the one check that follows, then leaves it again.
[[noreturn]] void fail_at(DocumentPath& place, std::string_view field, const char* message) {
    place.key(field);
    fail(place, message);
}

void constraints(const std::vector<SpatialConstraint>& list, IdSet& ids, DocumentPath& place) {
    place.key("constraints");
    if (list.size() > max_constraints) fail(place, "Too many constraints");
    place.index(0);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SpatialConstraint& c = list[i];
        place.replace_index(i);
        if (!valid_id(c.id) || !ids.insert(c.id).second)
            fail_at(place, "id", "Constraint IDs must be unique within an input");
        try {
            (void)landmark_name(c.landmark);
        } catch (const std::runtime_error& e) {
            fail_at(place, "landmark", e.what());
        }
        if (!cell_inside_grid(c.cell)) fail_at(place, "cell", "Constraint cell/zone outside the grid");
        if (!within(c.type, ConstraintType::required, ConstraintType::interaction))
            fail_at(place, "type", "Invalid type/priority");
        if (!within(c.priority, Priority::high, Priority::low)) fail_at(place, "priority", "Invalid type/priority");
        if (!schema::constraint_order.admits(c.order) || (c.order != 0 && !high_non_forbidden(c)))
            fail_at(place, "order", "Order groups require High Required/Trigger constraints");
        fingers(c.fingers, place);
        if (c.interaction.has_value() != (c.type == ConstraintType::interaction))
            fail(place, "Only Interaction cells require interaction settings");
        if (c.interaction) {
            const InteractionSettings& s = *c.interaction;
            if (!valid_hand(s.hand) || !within(s.gesture, Gesture::thumb, Gesture::fist) ||
                !schema::interaction_hold_ms.admits(s.hold_ms))
                fail_at(place, "interaction", "Invalid Interaction hand, gesture or hold time");
        }
        if (c.priority == Priority::high) {
            if (!c.tolerance_for.empty())
                fail_at(place, "tolerance_for", "High priority cannot reference a tolerance target");
        } else if (c.type != ConstraintType::forbidden && c.tolerance_for.empty()) {
            fail_at(place, "tolerance_for", "Low Required/Trigger needs tolerance_for");
        }
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SpatialConstraint& c = list[i];
        if (c.tolerance_for.empty()) continue;
        bool found = false;
        for (const SpatialConstraint& other : list) {
            if (tolerance_partner(c, other)) {
                found = true;
                break;
            }
        }
        place.replace_index(i);
        if (!found) fail_at(place, "tolerance_for", "Tolerance target must match a High constraint in the same scope");
    }
    place.pop();
    place.pop();
}

void control_rules(const Configuration& config, DocumentPath& place) {
    place.key("controls");
    if (!schema::post_gesture_delay_ms.admits(config.post_gesture_delay_ms))
        fail_at(place, schema::post_gesture_delay_ms.key, "Invalid control timing");
    if (!schema::validation_ms.admits(config.validation_ms))
        fail_at(place, schema::validation_ms.key, "Invalid control timing");
    const auto& names = schema::control_names;
    const auto binding = [&](std::size_t control) -> const ControlBinding& {
        return config.*control_bindings[control];
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!within(binding(i).gesture, Gesture::none, Gesture::fist) || !valid_hand(binding(i).hand))
            fail_at(place, names[i], "Invalid control binding");
    }
    for (std::size_t first = 0; first < names.size(); ++first) {
        for (std::size_t second = first + 1; second < names.size(); ++second) {
            if (binding(first).gesture != Gesture::none && binding(first) == binding(second))
                fail_at(place, names[second],
                        "Each hand gesture can control only one action; choose a different binding");
        }
    }
    place.pop();
}

void input_parameters(const Motion& input, DocumentPath& place) {
    if (input.name.size() > max_text_bytes) fail_at(place, "name", "Invalid input parameters");
    if (input.action.size() > max_text_bytes) fail_at(place, "action", "Invalid input parameters");
    if (!schema::max_duration_ms.admits(input.max_duration_ms))
        fail_at(place, schema::max_duration_ms.key, "Invalid input parameters");
    if (!schema::cooldown_ms.admits(input.cooldown_ms))
        fail_at(place, schema::cooldown_ms.key, "Invalid input parameters");
    if (!within(input.space, CoordinateSpace::body, CoordinateSpace::calibrated))
        fail_at(place, "space", "Invalid input parameters");
    try {
        validate_keyboard(input.keyboard);
    } catch (const std::exception& e) {
        place.key("keyboard");
        throw Located<std::runtime_error>(std::runtime_error("Input " + input.id + ": " + e.what()), place.text());
    }
    if (!within(input.action_mode, ActionMode::single_press, ActionMode::repeat))
        fail_at(place, "action_mode", "Invalid action mode or repeat interval (20..60000 ms)");
    if (!schema::repeat_interval_ms.admits(input.repeat_interval_ms))
        fail_at(place, schema::repeat_interval_ms.key, "Invalid action mode or repeat interval (20..60000 ms)");
    if (input.action_mode == ActionMode::hold && !input.keyboard.empty() &&
        input.keyboard.back().type != KeyboardActionType::shortcut)
        fail_at(place, "keyboard", "Hold requires a final shortcut; preceding text/actions run once");
}

// Order groups, alternatives and lanes of one step's high non-forbidden constraints.
void step_lanes(const Step& step, DocumentPath& place) {
    std::unordered_map<std::uint64_t, ConstraintType> alternatives;
    std::array<bool, landmark_index_count> automatic{};
    std::array<bool, landmark_index_count> explicit_order{};
    const auto fail_constraint = [&](std::size_t i, const char* message) {
        place.key("constraints");
        place.index(i);
        fail(place, message);
    };
    for (std::size_t i = 0; i < step.constraints.size(); ++i) {
        const SpatialConstraint& c = step.constraints[i];
        if (!high_non_forbidden(c)) continue;
        const auto lane = static_cast<std::size_t>(c.landmark);
        if (c.order == 0) {
            automatic[lane] = true;
            continue;
        }
        if (step.mode != StepMode::ordered) fail_constraint(i, "Order groups require an ordered step");
        const auto [it, inserted] = alternatives.try_emplace(lane_key(c), c.type);
        if (!inserted && it->second != c.type)
            fail_constraint(i, "Alternative regions must have the same constraint type");
        explicit_order[lane] = true;
    }
    for (std::size_t lane = 0; lane < automatic.size(); ++lane) {
        if (!automatic[lane] || !explicit_order[lane]) continue;
        // Named at the first constraint of the lane with an explicit order.
        for (std::size_t i = 0; i < step.constraints.size(); ++i) {
            const SpatialConstraint& c = step.constraints[i];
            if (high_non_forbidden(c) && c.order != 0 && static_cast<std::size_t>(c.landmark) == lane)
                fail_constraint(i, "A landmark lane cannot mix automatic and explicit orders");
        }
        fail(place, "A landmark lane cannot mix automatic and explicit orders");
    }
}

// Counts the step's trigger units into the input's counter.
void step_triggers(const Step& step, std::size_t& trigger_units, DocumentPath& place) {
    std::unordered_set<std::uint64_t> pairs;
    bool has_high = false;
    for (const SpatialConstraint& c : step.constraints) {
        if (!high_non_forbidden(c)) continue;
        has_high = true;
        if (!trigger_type(c.type)) continue;
        if (c.order == 0 || pairs.insert(lane_key(c)).second) ++trigger_units;
    }
    if (!has_high) fail_at(place, "constraints", "Each step needs a High Required or Trigger");
}

void recordings(const Motion& input, DocumentPath& place) {
    place.key("recordings");
    if (input.recordings.size() > max_recordings) fail(place, "Too many recordings");
    place.index(0);
    for (std::size_t r = 0; r < input.recordings.size(); ++r) {
        const RecordedTrace& trace = input.recordings[r];
        place.replace_index(r);
        try {
            (void)landmark_name(trace.landmark);
        } catch (const std::runtime_error& e) {
            fail_at(place, "landmark", e.what());
        }
        if (trace.points.size() > max_points) fail_at(place, "points", "Recorded trace too long");
        for (std::size_t p = 0; p < trace.points.size(); ++p) {
            const auto [x, y] = trace.points[p];
            // Written so that NaN fails too.
            if (!(std::isfinite(x) && std::isfinite(y) && x >= grid_min && x < grid_end &&
                  y >= grid_min && y < grid_end)) {
                place.key("points");
                place.index(p);
                fail(place, "Recorded point outside grid");
            }
        }
    }
    place.pop();
    place.pop();
}

// The place is the input itself ("inputs[i]").
void input_rules(const Motion& input, IdSet& input_ids, DocumentPath& place) {
    if (!valid_id(input.id) || !input_ids.insert(input.id).second)
        fail_at(place, "id", "Input IDs must be nonempty and unique");
    input_parameters(input, place);
    if (input.steps.empty() || input.steps.size() > max_steps)
        fail_at(place, "steps", "Generic inputs need 1..64 steps");

    IdSet constraint_ids;
    fingers(input.fingers, place);
    constraints(input.constraints, constraint_ids, place);
    for (std::size_t i = 0; i < input.constraints.size(); ++i) {
        const SpatialConstraint& c = input.constraints[i];
        if ((c.type != ConstraintType::required && c.type != ConstraintType::forbidden) || c.order != 0) {
            place.key("constraints");
            place.index(i);
            fail(place, "Triggers and order groups belong to steps");
        }
    }

    IdSet step_ids;
    std::size_t trigger_units = 0;
    place.key("steps");
    place.index(0);
    for (std::size_t s = 0; s < input.steps.size(); ++s) {
        const Step& step = input.steps[s];
        place.replace_index(s);
        if (!valid_id(step.id) || !step_ids.insert(step.id).second) fail_at(place, "id", "Invalid step");
        if (step.constraints.empty()) fail_at(place, "constraints", "Invalid step");
        if (!within(step.mode, StepMode::visited, StepMode::ordered)) fail_at(place, "mode", "Invalid step");
        if (!schema::step_hold_ms.admits(step.hold_ms)) fail_at(place, schema::step_hold_ms.key, "Invalid step");
        constraints(step.constraints, constraint_ids, place);
        fingers(step.fingers, place);
        step_lanes(step, place);
        step_triggers(step, trigger_units, place);
    }
    place.pop();
    place.pop();
    if (trigger_units > 1 || constraint_ids.size() > max_constraints_per_input)
        fail(place, "Too many triggers/constraints");
    recordings(input, place);
}

}  // namespace

void validate(const Configuration& configuration) {
    DocumentPath place;
    if (configuration.inputs.size() > max_inputs) fail_at(place, "inputs", "Maximum 64 inputs");
    control_rules(configuration, place);
    IdSet input_ids;
    place.key("inputs");
    place.index(0);
    for (std::size_t i = 0; i < configuration.inputs.size(); ++i) {
        place.replace_index(i);
        input_rules(configuration.inputs[i], input_ids, place);
    }
}

}  // namespace orv
