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

#include "input/keyboard.hpp"
#include "input/landmark.hpp"

namespace orv {
namespace {

using IdSet = std::unordered_set<std::string_view>;

constexpr std::size_t max_inputs = 64;
constexpr std::size_t max_id_bytes = 80;
constexpr std::size_t max_text_bytes = 80;
constexpr std::size_t max_steps = 64;
constexpr std::size_t max_fingers = 10;
constexpr std::size_t max_constraints_per_list = 1024;
constexpr std::size_t max_constraints_per_input = 4096;
constexpr std::size_t max_recordings = 34;
constexpr std::size_t max_points = 2048;
constexpr std::int32_t max_order = 1024;
constexpr float grid_min = -9.0f;
constexpr float grid_end = 18.0f;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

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
void fingers(const std::vector<FingerConstraint>& list) {
    if (list.size() > max_fingers) fail("Too many finger constraints");
    std::array<std::array<bool, 5>, 2> seen{};
    for (const FingerConstraint& f : list) {
        if (!valid_hand(f.hand) || !within(f.finger, Finger::thumb, Finger::pinky) ||
            !within(f.pose, FingerPose::extended, FingerPose::closed) || f.stable_ms < 50 ||
            f.stable_ms > 500 || f.grace_ms < 0 || f.grace_ms > 300)
            fail("Invalid finger constraint");
        bool& flag = seen[static_cast<std::size_t>(f.hand)][static_cast<std::size_t>(f.finger)];
        if (flag) fail("Duplicate finger binding in one scope");
        flag = true;
    }
}

bool cell_inside_grid(const Cell& cell) {
    // 64-bit sums: x and y are unbounded above when a record is built in code.
    const std::int64_t right = std::int64_t{cell.x} + cell.width;
    const std::int64_t bottom = std::int64_t{cell.y} + cell.height;
    return cell.x >= -9 && cell.y >= -9 && cell.width >= 1 && cell.width <= 27 && cell.height >= 1 &&
           cell.height <= 27 && right <= 18 && bottom <= 18;
}

bool tolerance_partner(const SpatialConstraint& low, const SpatialConstraint& high) {
    return high.id == low.tolerance_for && high.priority == Priority::high &&
           high.landmark == low.landmark && high.type == low.type &&
           high.interaction == low.interaction;
}

// Constraint-list validator: one scope's spatial constraints; accepted ids go into the input's set.
void constraints(const std::vector<SpatialConstraint>& list, IdSet& ids) {
    if (list.size() > max_constraints_per_list) fail("Too many constraints");
    for (const SpatialConstraint& c : list) {
        if (!valid_id(c.id) || !ids.insert(c.id).second)
            fail("Constraint IDs must be unique within an input");
        (void)landmark_name(c.landmark);
        if (!cell_inside_grid(c.cell)) fail("Constraint cell/zone outside the grid");
        if (!within(c.type, ConstraintType::required, ConstraintType::interaction) ||
            !within(c.priority, Priority::high, Priority::low))
            fail("Invalid type/priority");
        if (c.order < 0 || c.order > max_order || (c.order != 0 && !high_non_forbidden(c)))
            fail("Order groups require High Required/Trigger constraints");
        fingers(c.fingers);
        if (c.interaction.has_value() != (c.type == ConstraintType::interaction))
            fail("Only Interaction cells require interaction settings");
        if (c.interaction) {
            const InteractionSettings& s = *c.interaction;
            if (!valid_hand(s.hand) || !within(s.gesture, Gesture::thumb, Gesture::fist) ||
                s.hold_ms < 0 || s.hold_ms > 60000)
                fail("Invalid Interaction hand, gesture or hold time");
        }
        if (c.priority == Priority::high) {
            if (!c.tolerance_for.empty()) fail("High priority cannot reference a tolerance target");
        } else if (c.type != ConstraintType::forbidden && c.tolerance_for.empty()) {
            fail("Low Required/Trigger needs tolerance_for");
        }
    }
    for (const SpatialConstraint& c : list) {
        if (c.tolerance_for.empty()) continue;
        bool found = false;
        for (const SpatialConstraint& other : list) {
            if (tolerance_partner(c, other)) {
                found = true;
                break;
            }
        }
        if (!found) fail("Tolerance target must match a High constraint in the same scope");
    }
}

void control_rules(const Configuration& config) {
    if (config.post_gesture_delay_ms != 1000 || config.validation_ms < 100 ||
        config.validation_ms > 1000)
        fail("Invalid control timing");
    const std::array<const ControlBinding*, 3> bindings{&config.restart, &config.recalibrate,
                                                        &config.record_toggle};
    for (const ControlBinding* b : bindings) {
        if (!within(b->gesture, Gesture::none, Gesture::fist) || !valid_hand(b->hand))
            fail("Invalid control binding");
    }
    for (std::size_t first = 0; first < bindings.size(); ++first) {
        for (std::size_t second = first + 1; second < bindings.size(); ++second) {
            if (bindings[first]->gesture != Gesture::none && *bindings[first] == *bindings[second])
                fail("Each hand gesture can control only one action; choose a different binding");
        }
    }
}

void input_parameters(const Motion& input) {
    if (input.name.size() > max_text_bytes || input.action.size() > max_text_bytes ||
        input.max_duration_ms < 0 || input.max_duration_ms > 10000 || input.cooldown_ms < 0 ||
        input.cooldown_ms > 10000 || !within(input.space, CoordinateSpace::body, CoordinateSpace::calibrated))
        fail("Invalid input parameters");
    try {
        validate_keyboard(input.keyboard);
    } catch (const std::exception& e) {
        throw std::runtime_error("Input " + input.id + ": " + e.what());
    }
    if (!within(input.action_mode, ActionMode::single_press, ActionMode::repeat) ||
        input.repeat_interval_ms < 20 || input.repeat_interval_ms > 60000)
        fail("Invalid action mode or repeat interval (20..60000 ms)");
    if (input.action_mode == ActionMode::hold && !input.keyboard.empty() &&
        input.keyboard.back().type != KeyboardActionType::shortcut)
        fail("Hold requires a final shortcut; preceding text/actions run once");
}

// Order groups, alternatives and lanes of one step's high non-forbidden constraints.
void step_lanes(const Step& step) {
    std::unordered_map<std::uint64_t, ConstraintType> alternatives;
    std::array<bool, landmark_index_count> automatic{};
    std::array<bool, landmark_index_count> explicit_order{};
    for (const SpatialConstraint& c : step.constraints) {
        if (!high_non_forbidden(c)) continue;
        const auto lane = static_cast<std::size_t>(c.landmark);
        if (c.order == 0) {
            automatic[lane] = true;
            continue;
        }
        if (step.mode != StepMode::ordered) fail("Order groups require an ordered step");
        const auto [it, inserted] = alternatives.try_emplace(lane_key(c), c.type);
        if (!inserted && it->second != c.type)
            fail("Alternative regions must have the same constraint type");
        explicit_order[lane] = true;
    }
    for (std::size_t lane = 0; lane < automatic.size(); ++lane) {
        if (automatic[lane] && explicit_order[lane])
            fail("A landmark lane cannot mix automatic and explicit orders");
    }
}

// Counts the step's trigger units into the input's counter.
void step_triggers(const Step& step, std::size_t& trigger_units) {
    std::unordered_set<std::uint64_t> pairs;
    bool has_high = false;
    for (const SpatialConstraint& c : step.constraints) {
        if (!high_non_forbidden(c)) continue;
        has_high = true;
        if (!trigger_type(c.type)) continue;
        if (c.order == 0 || pairs.insert(lane_key(c)).second) ++trigger_units;
    }
    if (!has_high) fail("Each step needs a High Required or Trigger");
}

void recordings(const Motion& input) {
    if (input.recordings.size() > max_recordings) fail("Too many recordings");
    for (const RecordedTrace& trace : input.recordings) {
        (void)landmark_name(trace.landmark);
        if (trace.points.size() > max_points) fail("Recorded trace too long");
        for (const auto& [x, y] : trace.points) {
            // Written so that NaN fails too.
            if (!(std::isfinite(x) && std::isfinite(y) && x >= grid_min && x < grid_end &&
                  y >= grid_min && y < grid_end))
                fail("Recorded point outside grid");
        }
    }
}

void input_rules(const Motion& input, IdSet& input_ids) {
    if (!valid_id(input.id) || !input_ids.insert(input.id).second)
        fail("Input IDs must be nonempty and unique");
    input_parameters(input);
    if (input.steps.empty() || input.steps.size() > max_steps) fail("Generic inputs need 1..64 steps");

    IdSet constraint_ids;
    fingers(input.fingers);
    constraints(input.constraints, constraint_ids);
    for (const SpatialConstraint& c : input.constraints) {
        if ((c.type != ConstraintType::required && c.type != ConstraintType::forbidden) || c.order != 0)
            fail("Triggers and order groups belong to steps");
    }

    IdSet step_ids;
    std::size_t trigger_units = 0;
    for (const Step& step : input.steps) {
        if (!valid_id(step.id) || !step_ids.insert(step.id).second || step.constraints.empty() ||
            !within(step.mode, StepMode::visited, StepMode::ordered) || step.hold_ms < 0 ||
            step.hold_ms > 1000)
            fail("Invalid step");
        constraints(step.constraints, constraint_ids);
        fingers(step.fingers);
        step_lanes(step);
        step_triggers(step, trigger_units);
    }
    if (trigger_units > 1 || constraint_ids.size() > max_constraints_per_input)
        fail("Too many triggers/constraints");
    recordings(input);
}

}  // namespace

void validate(const Configuration& configuration) {
    if (configuration.inputs.size() > max_inputs) fail("Maximum 64 inputs");
    control_rules(configuration);
    IdSet input_ids;
    for (const Motion& input : configuration.inputs) input_rules(input, input_ids);
}

}  // namespace orv
