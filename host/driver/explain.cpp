#include "host/driver/explain.hpp"

#include <algorithm>
#include <utility>
#include <cmath>

#include "input/landmark.hpp"
#include "session/controls.hpp"
#include "session/gesture.hpp"

namespace orv::host {
namespace {

using Json = nlohmann::ordered_json;

// The calibration started over this recently because the shoulders moved: still "moving".
constexpr std::int64_t moving_shown_ms = 500;

bool inside(const Engine& engine, const GenericCandidate& c, bool body, std::uint32_t j) {
    const std::size_t slot = 2 * static_cast<std::size_t>(body) + static_cast<std::size_t>(c.mirrored);
    if (!engine.projected[slot]) return false;
    const Projection& p = engine.projections[slot];
    const CompiledConstraint& k = c.compiled[j];
    if (k.landmark < 0 || k.landmark >= landmark_index_count) return false;
    const auto l = static_cast<std::size_t>(k.landmark);
    return p.visible[l] && k.cell.contains(p.local[l]);
}

// The first finger condition of a list that does not hold, read the way recognition reads the timers.
FingerWait finger_wait(const GenericCandidate& c, const std::vector<std::size_t>* group, std::int64_t now) {
    FingerWait wait;
    if (group == nullptr) return wait;
    for (const std::size_t t : *group) {
        const FingerTimer& timer = c.finger_timers[t];
        const bool stable = timer.since_ms >= 0 && now - timer.since_ms >= timer.constraint.stable_ms;
        const bool grace = (c.engaged || c.active) && timer.stable_at_ms >= 0 &&
                           timer.stable_at_ms >= c.engaged_at_ms && now - timer.stable_at_ms <= timer.constraint.grace_ms;
        if (stable || grace) continue;
        wait.waiting = true;
        wait.finger = timer.constraint;
        wait.left_ms = timer.since_ms >= 0 ? timer.constraint.stable_ms - (now - timer.since_ms) : -1;
        return wait;
    }
    return wait;
}

bool group_satisfied(const GenericCandidate& c, std::size_t leader) {
    for (const std::size_t m : c.members[leader]) {
        if (c.status[m] == ConstraintStatus::satisfied) return true;
    }
    return false;
}

// What a running attempt still waits on: unsatisfied required groups of the input and of its step, and the
// step's triggers and interactions that have not fired.
void waiting_on(const GenericCandidate& c, std::size_t step, std::vector<std::uint32_t>& out) {
    const auto scan = [&](std::size_t lo, std::size_t hi) {
        for (std::size_t j = lo; j < hi; ++j) {
            const CompiledConstraint& k = c.compiled[j];
            if (k.type == ConstraintType::forbidden || k.priority != Priority::high || c.leader[j] != j) continue;
            const bool done = k.type == ConstraintType::required ? group_satisfied(c, j)
                                                                  : c.status[j] == ConstraintStatus::fired;
            if (!done) out.push_back(static_cast<std::uint32_t>(j));
        }
    };
    scan(0, c.bounds[0]);
    scan(c.bounds[step], c.bounds[step + 1]);
}

EndReason reason_of(const GenericCandidate& c, TrackingState before) {
    switch (c.ended) {
        case AttemptEnd::forbidden: return EndReason::forbidden_region;
        case AttemptEnd::not_visible: return EndReason::landmark_not_seen;
        case AttemptEnd::time_limit: return EndReason::time_limit;
        case AttemptEnd::fingers: return EndReason::fingers;
        case AttemptEnd::no_continuity:
            return before == TrackingState::tracking ? EndReason::frame_gap : EndReason::tracking_lost;
        case AttemptEnd::none: break;
    }
    return EndReason::unknown;
}

// Explains one side of an input into `e`, whose list of constraints keeps its room.
void explain_side(const Engine& engine, std::size_t input, const GenericCandidate& c, bool fired,
                  TrackingState before, const InputExplanation& previous, InputExplanation& e) {
    const Motion& motion = engine.configuration.inputs[input];
    const bool body = engine.setups[input].body;
    const std::int64_t now = engine.last_timestamp_ms;
    std::vector<std::uint32_t> room = std::move(e.constraints);
    room.clear();
    e = InputExplanation{};
    e.constraints = std::move(room);
    e.mirrored = c.mirrored;
    e.step_count = motion.steps.size();
    e.step = std::min(c.step, e.step_count == 0 ? std::size_t{0} : e.step_count - 1);
    e.time_limit_ms = motion.max_duration_ms;
    if (now < c.cooldown_until_ms && (fired || !c.active)) e.until_ms = c.cooldown_until_ms;
    if (c.aborted) {
        e.ended = reason_of(c, before);
        e.ended_at = c.ended_at;
        // The reason is told once the attempt is over; a side that failed before keeps its first reason.
        e.ended_now = previous.ended == EndReason::none || previous.state == InputState::step;
        if (!e.ended_now) e.ended = previous.ended;
    }
    if (e.step_count == 0) {
        e.state = InputState::idle;
        return;
    }
    const std::size_t first_lo = c.bounds[0];
    const std::size_t first_hi = c.bounds[1];
    if (fired) {
        e.state = InputState::fired;
    } else if (c.active) {
        e.state = InputState::active;
    } else if (now < c.cooldown_until_ms) {
        e.state = InputState::cooldown;
    } else if (c.engaged) {
        e.state = InputState::step;
        waiting_on(c, e.step, e.constraints);
        const Step& step = motion.steps[e.step];
        if (c.step_since_ms >= 0 && step.hold_ms > 0) {
            e.hold_left_ms = std::max<std::int64_t>(0, step.hold_ms - (now - c.step_since_ms));
        }
        for (const std::size_t u : c.interactions) {
            if (u < c.bounds[e.step] || u >= c.bounds[e.step + 1]) continue;
            if (c.status[u] != ConstraintStatus::holding) continue;
            const std::int64_t left = c.compiled[u].interaction->hold_ms - c.hold_progress[u];
            e.hold_left_ms = std::max<std::int64_t>(e.hold_left_ms, left);
        }
        if (step.mode == StepMode::ordered) {
            // A region of a lane reached while an earlier region of that lane is still awaited: the order is
            // broken, and the later region does not count until the earlier one is reached.
            for (const std::uint32_t j : e.constraints) {
                const SpatialConstraint& k = *c.constraints[j];
                if (k.order < 1) continue;
                for (std::size_t u = c.bounds[e.step]; u < c.bounds[e.step + 1] && e.out_of_order < 0; ++u) {
                    const SpatialConstraint& later = *c.constraints[u];
                    if (later.landmark == k.landmark && later.order > k.order &&
                        inside(engine, c, body, static_cast<std::uint32_t>(u))) {
                        e.out_of_order = static_cast<std::int64_t>(u);
                    }
                }
            }
        }
        e.fingers = finger_wait(c, c.motion_fingers, now);
        if (!e.fingers.waiting) e.fingers = finger_wait(c, c.step_fingers[e.step], now);
        for (std::size_t n = 0; !e.fingers.waiting && n < e.constraints.size(); ++n) {
            const std::uint32_t j = e.constraints[n];
            if (c.status[j] == ConstraintStatus::fingers_pending) e.fingers = finger_wait(c, c.compiled[j].fingers, now);
        }
    } else if (c.awaiting_release) {
        e.state = InputState::waiting_for_release;
        // Which finger broke the attempt, while its pose is still not back.
        if (c.aborted && c.ended == AttemptEnd::fingers) e.fingers = finger_wait(c, c.motion_fingers, now);
        for (std::size_t j = first_lo; j < first_hi; ++j) {
            const auto u = static_cast<std::uint32_t>(j);
            if (c.compiled[j].type != ConstraintType::forbidden && inside(engine, c, body, u)) e.constraints.push_back(u);
        }
    } else {
        e.state = InputState::idle;
        bool present = false;
        for (std::size_t j = first_lo; j < first_hi; ++j) {
            const auto u = static_cast<std::uint32_t>(j);
            if (c.compiled[j].type == ConstraintType::forbidden) continue;
            e.constraints.push_back(u);
            present = present || inside(engine, c, body, u);
        }
        // In a start region but not started: the input's own finger pose is what is missing.
        if (present) e.fingers = finger_wait(c, c.motion_fingers, now);
    }
}

int rank(const InputExplanation& e) {
    switch (e.state) {
        case InputState::fired: return 100;
        case InputState::active: return 90;
        case InputState::step: return 50 + static_cast<int>(std::min<std::size_t>(e.step, 30));
        case InputState::waiting_for_release: return e.ended_now ? 40 : 20;
        case InputState::cooldown: return 30;
        default: return 10;
    }
}

Json constraint_json(const GenericCandidate& c, std::uint32_t j) {
    const SpatialConstraint& k = *c.constraints[j];
    Json out;
    if (!k.id.empty()) out["id"] = k.id;
    // The side explained sees its own landmarks: a mirrored side's left wrist is the body's right one.
    const std::int32_t landmark = c.mirrored ? mirrored_landmark(k.landmark) : k.landmark;
    try {
        out["landmark"] = landmark_name(landmark);
    } catch (const std::runtime_error&) {
        out["landmark"] = landmark;
    }
    out["cell"] = {k.cell.x, k.cell.y, k.cell.width, k.cell.height};
    if (c.mirrored) out["mirrored"] = true;
    return out;
}

std::string_view status_word(ConstraintStatus status) {
    switch (status) {
        case ConstraintStatus::fingers_pending: return "fingers_pending";
        case ConstraintStatus::not_visible: return "not_visible";
        case ConstraintStatus::gesture_unknown: return "gesture_unknown";
        case ConstraintStatus::gesture_mismatch: return "gesture_mismatch";
        case ConstraintStatus::holding: return "holding";
        default: return {};
    }
}

constexpr std::string_view finger_names[] = {"thumb", "index", "middle", "ring", "pinky"};

Json finger_json(const FingerWait& wait) {
    Json out;
    out["hand"] = wait.finger.hand == HandSide::left ? "left" : "right";
    out["finger"] = finger_names[static_cast<std::size_t>(wait.finger.finger) % 5];
    out["pose"] = wait.finger.pose == FingerPose::extended ? "extended" : "closed";
    if (wait.left_ms >= 0) {
        out["left_ms"] = wait.left_ms;
    } else {
        out["seen"] = false;
    }
    return out;
}

const GenericCandidate& candidate_of(const Engine& engine, std::size_t input, const InputExplanation& e) {
    return engine.candidates[input][e.mirrored ? 1 : 0];
}

std::string cell_text(const Json& constraint) {
    std::string text = constraint["landmark"].is_string() ? constraint["landmark"].get<std::string>() : "?";
    text += " [";
    const Json& cell = constraint["cell"];
    for (std::size_t n = 0; n < cell.size(); ++n) text += (n ? "," : "") + std::to_string(cell[n].get<int>());
    return text + "]";
}

}  // namespace

bool InputExplanation::same_as(const InputExplanation& other) const {
    return state == other.state && step == other.step && mirrored == other.mirrored && ended == other.ended &&
           out_of_order == other.out_of_order &&
           ended_at == other.ended_at && constraints == other.constraints && until_ms == other.until_ms &&
           fingers.waiting == other.fingers.waiting && fingers.finger == other.fingers.finger;
}

void explain_frame(const Engine& engine, const std::vector<std::size_t>& fired, std::uint32_t controls,
                   float calibration_progress, TrackingExplanation& tracking, std::vector<InputExplanation>& inputs,
                   ExplainScratch& scratch) {
    const TrackingState before = tracking.state;
    const std::int64_t now = engine.last_timestamp_ms;

    TrackingExplanation next;
    next.shoulder_width = engine.shoulder_width;
    next.progress = calibration_progress;
    switch (engine.shoulders) {
        case ShoulderState::none:
        case ShoulderState::not_seen: next.state = TrackingState::no_body; break;
        case ShoulderState::too_close: next.state = TrackingState::too_far; break;
        case ShoulderState::crossed: next.state = TrackingState::not_facing; break;
        case ShoulderState::fitted:
            if (engine.grid.calibrated) {
                next.state = TrackingState::tracking;
                break;
            }
            next.state = TrackingState::calibrating;
            // A run that starts over while one was going: the shoulders moved (or the width changed).
            if (engine.sample_count == 1 && engine.calibration_start_ms == now &&
                (before == TrackingState::calibrating || before == TrackingState::moving)) {
                next.moved_at_ms = now;
            } else if (before == TrackingState::moving || before == TrackingState::calibrating) {
                next.moved_at_ms = tracking.moved_at_ms;
            }
            if (next.moved_at_ms >= 0 && now - next.moved_at_ms < moving_shown_ms) next.state = TrackingState::moving;
            break;
    }
    tracking = next;

    const std::size_t n = engine.configuration.inputs.size();
    inputs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        InputExplanation& previous = scratch.previous;
        previous = inputs[i];  // copies into the room it already has
        InputExplanation& e = inputs[i];
        const Motion& motion = engine.configuration.inputs[i];
        const bool fired_now = std::find(fired.begin(), fired.end(), i) != fired.end();
        explain_side(engine, i, engine.candidates[i][0], fired_now, before, previous, e);
        if (motion.mirror) {
            explain_side(engine, i, engine.candidates[i][1], fired_now, before, previous, scratch.other);
            if (rank(scratch.other) > rank(e)) std::swap(e, scratch.other);
        }
        if (!engine.grid.calibrated) {
            e.state = InputState::calibrating;
            e.constraints.clear();
        } else if (!engine.grid.valid) {
            e.state = InputState::untracked;
            e.constraints.clear();
        }
        // Attempts dropped from outside the engine's recognition, a restart or a new calibration: the attempt
        // is gone without failing or completing, or a new one started with this very frame.
        const GenericCandidate& shown = engine.candidates[i][e.mirrored ? 1 : 0];
        const bool dropped = e.state == InputState::idle || e.state == InputState::calibrating ||
                             (e.state == InputState::step && shown.engaged_at_ms == now);
        if (previous.state == InputState::step && dropped && e.ended == EndReason::none) {
            const bool recalibrated = (controls & recalibrate_fired) != 0 || !engine.grid.calibrated;
            e.ended = recalibrated ? EndReason::calibration_restarted : EndReason::restarted;
            e.ended_now = true;
        }
    }
}

std::string hand_words(const std::array<FingerObservation, finger_count>& fingers, HandContact contact) {
    static constexpr std::array<std::string_view, 6> gestures{"none", "thumb", "v", "ok", "open_palm", "fist"};
    std::string pose;
    bool seen = false;
    for (const FingerObservation& finger : fingers) {
        if (!finger_usable(finger)) {
            pose += '-';
            continue;
        }
        seen = true;
        // The thresholds of the finger conditions: straight from 0.7, bent up to 0.3.
        pose += finger.value >= 0.7f ? '1' : finger.value <= 0.3f ? '0' : '~';
    }
    if (!seen) return "";
    const auto gesture = static_cast<std::size_t>(observed_gesture(fingers, contact));
    return std::string(gesture < gestures.size() ? gestures[gesture] : "none") + " " + pose;
}

std::string_view state_name(InputState state) {
    switch (state) {
        case InputState::calibrating: return "calibrating";
        case InputState::untracked: return "not_tracked";
        case InputState::idle: return "idle";
        case InputState::step: return "step";
        case InputState::fired: return "fired";
        case InputState::active: return "active";
        case InputState::waiting_for_release: return "waiting_for_release";
        case InputState::cooldown: return "cooldown";
    }
    return "unknown";
}

std::string_view reason_name(EndReason reason) {
    switch (reason) {
        case EndReason::none: return "";
        case EndReason::forbidden_region: return "forbidden_region";
        case EndReason::landmark_not_seen: return "landmark_not_seen";
        case EndReason::time_limit: return "time_limit";
        case EndReason::fingers: return "fingers";
        case EndReason::tracking_lost: return "tracking_lost";
        case EndReason::frame_gap: return "frame_gap";
        case EndReason::restarted: return "restarted";
        case EndReason::calibration_restarted: return "calibration_restarted";
        case EndReason::unknown: break;
    }
    return "unknown";
}

std::string_view tracking_name(TrackingState state) {
    switch (state) {
        case TrackingState::no_body: return "no_body";
        case TrackingState::too_far: return "too_far";
        case TrackingState::not_facing: return "not_facing";
        case TrackingState::moving: return "moving";
        case TrackingState::calibrating: return "calibrating";
        case TrackingState::tracking: return "tracking";
    }
    return "unknown";
}

std::string_view tracking_advice(TrackingState state) {
    switch (state) {
        case TrackingState::no_body: return "step into the picture";
        case TrackingState::too_far: return "come closer";
        case TrackingState::not_facing: return "face the camera";
        case TrackingState::moving: return "stand still";
        case TrackingState::calibrating: return "stand still";
        case TrackingState::tracking: return "";
    }
    return "";
}

Json describe(const Engine& engine, std::size_t input, const InputExplanation& e) {
    const GenericCandidate& c = candidate_of(engine, input, e);
    const Motion& motion = engine.configuration.inputs[input];
    Json out;
    out["state"] = state_name(e.state);
    if (e.state == InputState::step) {
        out["step"] = e.step + 1;
        out["of"] = e.step_count;
        if (!motion.steps[e.step].id.empty()) out["step_id"] = motion.steps[e.step].id;
    }
    if (!e.constraints.empty()) {
        Json list = Json::array();
        for (const std::uint32_t j : e.constraints) {
            Json k = constraint_json(c, j);
            const std::string_view word = status_word(c.status[j]);
            if (e.state == InputState::step && !word.empty()) k["status"] = word;
            list.push_back(std::move(k));
        }
        out[e.state == InputState::waiting_for_release ? "leave" : "waiting_on"] = std::move(list);
    }
    if (e.out_of_order >= 0) out["out_of_order"] = constraint_json(c, static_cast<std::uint32_t>(e.out_of_order));
    if (e.hold_left_ms >= 0) out["hold_left_ms"] = e.hold_left_ms;
    if (e.fingers.waiting) out["fingers"] = finger_json(e.fingers);
    if (e.until_ms >= 0) out["until_ms"] = e.until_ms;
    if (e.ended != EndReason::none) {
        out["ended"] = reason_name(e.ended);
        if (e.ended == EndReason::forbidden_region || e.ended == EndReason::landmark_not_seen) {
            out["constraint"] = constraint_json(c, e.ended_at);
        } else if (e.ended == EndReason::time_limit) {
            out["max_duration_ms"] = e.time_limit_ms;
        }
    }
    return out;
}

Json describe(const TrackingExplanation& tracking) {
    Json out;
    out["tracking"] = tracking_name(tracking.state);
    const std::string_view advice = tracking_advice(tracking.state);
    if (!advice.empty()) out["advice"] = advice;
    if (tracking.state == TrackingState::too_far) {
        // Shoulder width in image heights, rounded for reading, against the least the grid accepts.
        const auto rounded = [](float width) { return std::round(static_cast<double>(width) * 1000.0) / 1000.0; };
        out["shoulder_width"] = rounded(tracking.shoulder_width);
        out["needed"] = rounded(grid_minimum_shoulder_width);
    }
    return out;
}

std::string summary(const Engine& engine, std::size_t input, const InputExplanation& e) {
    const GenericCandidate& c = candidate_of(engine, input, e);
    std::string text;
    switch (e.state) {
        case InputState::step:
            text = "step " + std::to_string(e.step + 1) + " of " + std::to_string(e.step_count);
            break;
        case InputState::waiting_for_release: text = "waiting for release"; break;
        case InputState::untracked: text = "not tracked"; break;
        default: text = std::string(state_name(e.state)); break;
    }
    if (!e.constraints.empty() && (e.state == InputState::step || e.state == InputState::waiting_for_release ||
                                   e.state == InputState::idle)) {
        text += e.state == InputState::waiting_for_release ? ": leave " : ": ";
        text += cell_text(constraint_json(c, e.constraints.front()));
        if (e.constraints.size() > 1) text += " +" + std::to_string(e.constraints.size() - 1);
    }
    if (e.out_of_order >= 0) {
        text += "; out of order: " + cell_text(constraint_json(c, static_cast<std::uint32_t>(e.out_of_order))) + " too early";
    }
    if (e.fingers.waiting) {
        text += std::string("; ") + (e.fingers.finger.hand == HandSide::left ? "left " : "right ") +
                std::string(finger_names[static_cast<std::size_t>(e.fingers.finger.finger) % 5]) +
                (e.fingers.finger.pose == FingerPose::extended ? " extended" : " closed");
    }
    if (e.ended != EndReason::none) text += " (ended: " + ended_words(engine, input, e) + ")";
    return text;
}

std::string ended_words(const Engine& engine, std::size_t input, const InputExplanation& e) {
    const GenericCandidate& c = candidate_of(engine, input, e);
    std::string text(reason_name(e.ended));
    std::replace(text.begin(), text.end(), '_', ' ');
    if (e.ended == EndReason::forbidden_region || e.ended == EndReason::landmark_not_seen) {
        text += " " + cell_text(constraint_json(c, e.ended_at));
    } else if (e.ended == EndReason::time_limit) {
        text += " " + std::to_string(e.time_limit_ms) + " ms";
    }
    return text;
}

}  // namespace orv::host
