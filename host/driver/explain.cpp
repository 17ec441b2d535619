#include "host/driver/explain.hpp"

#include <algorithm>
#include <utility>
#include <cmath>

#include "config/schema.hpp"
#include "engine/constraints.hpp"
#include "input/landmark.hpp"
#include "session/controls.hpp"
#include "session/gesture.hpp"

namespace orv::host {
namespace {

using Json = nlohmann::ordered_json;

// The calibration started over this recently because the shoulders moved: still "moving".
constexpr std::int64_t moving_shown_ms = 500;

EndReason reason_of(const CandidateState& c, TrackingState before) {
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
void explain_side(const Engine& engine, std::size_t input, std::size_t side, bool fired, TrackingState before,
                  const InputExplanation& previous, InputExplanation& e) {
    const Motion& motion = engine.configuration().inputs[input];
    const CandidateState c = engine.candidate_state(input, side);
    // Every field is set anew; the list of constraints keeps its room.
    e.mirrored = c.mirrored;
    e.step_count = c.step_count;
    e.step = c.step;
    e.time_limit_ms = motion.max_duration_ms;
    e.until_ms = c.cooling_down && (fired || !c.active) ? c.cooldown_until_ms : -1;
    e.ended = EndReason::none;
    e.ended_at = 0;
    e.ended_now = false;
    if (c.aborted) {
        e.ended = reason_of(c, before);
        e.ended_at = c.ended_at;
        // The reason is told once the attempt is over; a side that failed before keeps its first reason.
        e.ended_now = previous.ended == EndReason::none || previous.state == InputState::step;
        if (!e.ended_now) e.ended = previous.ended;
    }
    if (e.step_count == 0 || fired) {
        e.state = e.step_count == 0 ? InputState::idle : InputState::fired;
        static_cast<CandidateDetail&>(e) = CandidateDetail{};
        e.constraints.clear();
        return;
    }
    engine.describe_candidate(input, side, e, e.constraints);
    switch (e.phase) {
        case CandidatePhase::active: e.state = InputState::active; break;
        case CandidatePhase::cooldown: e.state = InputState::cooldown; break;
        case CandidatePhase::step: e.state = InputState::step; break;
        case CandidatePhase::awaiting_release: e.state = InputState::waiting_for_release; break;
        case CandidatePhase::idle: e.state = InputState::idle; break;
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

Json constraint_json(const ConstraintView& k) {
    Json out;
    if (!k.id.empty()) out["id"] = k.id;
    try {
        out["landmark"] = landmark_name(k.landmark);
    } catch (const std::runtime_error&) {
        out["landmark"] = k.landmark;
    }
    out["cell"] = {k.cell.x, k.cell.y, k.cell.width, k.cell.height};
    if (k.mirrored) out["mirrored"] = true;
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

std::string_view finger_name(Finger finger) {
    return schema::finger_texts[static_cast<std::size_t>(finger) % schema::finger_texts.size()];
}

Json finger_json(const FingerWait& wait) {
    Json out;
    out["hand"] = wait.finger.hand == HandSide::left ? "left" : "right";
    out["finger"] = finger_name(wait.finger.finger);
    out["pose"] = wait.finger.pose == FingerPose::extended ? "extended" : "closed";
    if (wait.left_ms >= 0) {
        out["left_ms"] = wait.left_ms;
    } else {
        out["seen"] = false;
    }
    return out;
}

// A constraint of the side an explanation is about.
ConstraintView constraint_of(const Engine& engine, std::size_t input, const InputExplanation& e, std::uint32_t j) {
    return engine.constraint_view(input, e.mirrored ? 1 : 0, j);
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

void explain_frame(const Engine& engine, const Frame& frame, const std::vector<std::size_t>& fired, std::uint32_t controls,
                   float calibration_progress, TrackingExplanation& tracking, std::vector<InputExplanation>& inputs,
                   ExplainScratch& scratch) {
    const TrackingState before = tracking.state;
    const GridView grid = engine.grid_view();
    const std::int64_t now = grid.timestamp_ms;

    TrackingExplanation next;
    next.shoulder_width = grid.shoulder_width;
    next.progress = calibration_progress;
    switch (grid.shoulders) {
        case ShoulderState::none:
        case ShoulderState::not_seen: next.state = TrackingState::no_body; break;
        case ShoulderState::too_close: next.state = TrackingState::too_far; break;
        case ShoulderState::crossed: next.state = TrackingState::not_facing; break;
        case ShoulderState::fitted:
            if (grid.live.calibrated) {
                next.state = TrackingState::tracking;
                break;
            }
            next.state = TrackingState::calibrating;
            // A run that starts over while one was going: the shoulders moved (or the width changed).
            if (grid.calibration_started_now &&
                (before == TrackingState::calibrating || before == TrackingState::moving)) {
                next.moved_at_ms = now;
            } else if (before == TrackingState::moving || before == TrackingState::calibrating) {
                next.moved_at_ms = tracking.moved_at_ms;
            }
            if (next.moved_at_ms >= 0 && now - next.moved_at_ms < moving_shown_ms) next.state = TrackingState::moving;
            break;
    }
    // A movement made while calibrating is told until calibration has finished, or the person has left.
    if (!grid.live.calibrated && next.state != TrackingState::no_body) next.not_counted = tracking.not_counted;
    tracking = next;

    const std::size_t n = engine.configuration().inputs.size();
    inputs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        InputExplanation& previous = scratch.previous;
        previous = inputs[i];  // copies into the room it already has
        InputExplanation& e = inputs[i];
        const Motion& motion = engine.configuration().inputs[i];
        const bool fired_now = std::find(fired.begin(), fired.end(), i) != fired.end();
        explain_side(engine, i, 0, fired_now, before, previous, e);
        if (motion.mirror) {
            explain_side(engine, i, 1, fired_now, before, previous, scratch.other);
            if (rank(scratch.other) > rank(e)) std::swap(e, scratch.other);
        }
        e.reached_calibrating = -1;
        e.not_counted_now = false;
        if (!grid.live.calibrated) {
            e.state = InputState::calibrating;
            e.constraints.clear();
            if (grid.shoulders == ShoulderState::fitted) {
                const bool reached = engine.first_step_reached_calibrating(frame, i, 0) ||
                                     (motion.mirror && engine.first_step_reached_calibrating(frame, i, 1));
                e.reached_calibrating = reached ? 1 : 0;
                // Reached while it was known not to be: entered, not stood in since the calibration began.
                e.not_counted_now = reached && previous.reached_calibrating == 0;
            } else {
                e.reached_calibrating = previous.reached_calibrating;  // no grid to tell: as it was
            }
            if (e.not_counted_now) tracking.not_counted = motion.id;
        } else if (!grid.live.valid) {
            e.state = InputState::untracked;
            e.constraints.clear();
        }
        // Attempts dropped from outside the engine's recognition, a restart or a new calibration: the attempt
        // is gone without failing or completing, or a new one started with this very frame.
        const bool dropped = e.state == InputState::idle || e.state == InputState::calibrating ||
                             (e.state == InputState::step && engine.candidate_state(i, e.mirrored ? 1 : 0).started_now);
        if (previous.state == InputState::step && dropped && e.ended == EndReason::none) {
            const bool recalibrated = (controls & recalibrate_fired) != 0 || !grid.live.calibrated;
            e.ended = recalibrated ? EndReason::calibration_restarted : EndReason::restarted;
            e.ended_now = true;
        }
    }
}

std::string hand_words(const std::array<FingerObservation, finger_count>& fingers, HandContact contact) {
    std::string pose;
    bool seen = false;
    for (const FingerObservation& finger : fingers) {
        if (!finger_usable(finger)) {
            pose += '-';
            continue;
        }
        seen = true;
        // As the finger conditions read it.
        pose += observation_matches(finger, FingerPose::extended) ? '1'
                : observation_matches(finger, FingerPose::closed) ? '0'
                                                                   : '~';
    }
    if (!seen) return "";
    return std::string(schema::text_of(schema::gesture_texts, observed_gesture(fingers, contact), "none")) + " " + pose;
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

std::uint8_t parts_outside(const orv_packet& packet) {
    constexpr std::array<std::pair<std::size_t, std::uint8_t>, 3> parts{{
        {0, outside_head}, {15, outside_left_hand}, {16, outside_right_hand}}};
    std::uint8_t outside = 0;
    for (const auto& [index, bit] : parts) {
        const orv_body_landmark& p = packet.body[index];
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;  // not reported
        if (p.x < 0.0f || p.x > 1.0f || p.y < 0.0f || p.y > 1.0f) outside |= bit;
    }
    return outside;
}

std::vector<std::string_view> outside_names(std::uint8_t outside) {
    std::vector<std::string_view> names;
    if ((outside & outside_head) != 0) names.emplace_back("head");
    if ((outside & outside_left_hand) != 0) names.emplace_back("left_hand");
    if ((outside & outside_right_hand) != 0) names.emplace_back("right_hand");
    return names;
}

std::string framing_advice(const TrackingExplanation& tracking) {
    const std::uint8_t hands = outside_left_hand | outside_right_hand;
    const bool still = tracking.state == TrackingState::calibrating || tracking.state == TrackingState::moving;
    if (still && tracking.outside == 0 && !tracking.not_counted.empty()) {
        return "that " + std::string(tracking.not_counted) + " was not counted: stand still first until calibrated";
    }
    if (tracking.state == TrackingState::no_body || tracking.outside == 0) return std::string(tracking_advice(tracking.state));
    std::string parts;
    if ((tracking.outside & hands) == hands) {
        parts = "the hands";
    } else if ((tracking.outside & outside_left_hand) != 0) {
        parts = "the left hand";
    } else if ((tracking.outside & outside_right_hand) != 0) {
        parts = "the right hand";
    }
    if ((tracking.outside & outside_head) != 0) parts = parts.empty() ? "the head" : "the head and " + parts;
    const bool several = (tracking.outside & hands) == hands || ((tracking.outside & outside_head) != 0 && (tracking.outside & hands) != 0);
    return "step back: " + parts + (several ? " leave" : " leaves") + " the picture";
}

std::string not_counted_words(std::string_view input, std::int64_t at_ms, bool calibrated, std::int64_t calibrated_ms) {
    return std::string(input) + " at " + std::to_string(at_ms) + " ms: not counted, calibration had not finished (" +
           (calibrated ? "calibrated at " : "not calibrated by the end at ") + std::to_string(calibrated_ms) + " ms)";
}

Json describe(const Engine& engine, std::size_t input, const InputExplanation& e) {
    const Motion& motion = engine.configuration().inputs[input];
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
            const ConstraintView view = constraint_of(engine, input, e, j);
            Json k = constraint_json(view);
            const std::string_view word = status_word(view.status);
            if (e.state == InputState::step && !word.empty()) k["status"] = word;
            list.push_back(std::move(k));
        }
        out[e.state == InputState::waiting_for_release ? "leave" : "waiting_on"] = std::move(list);
    }
    if (e.out_of_order >= 0) out["out_of_order"] = constraint_json(constraint_of(engine, input, e, static_cast<std::uint32_t>(e.out_of_order)));
    if (e.hold_left_ms >= 0) out["hold_left_ms"] = e.hold_left_ms;
    if (e.fingers.waiting) out["fingers"] = finger_json(e.fingers);
    if (e.until_ms >= 0) out["until_ms"] = e.until_ms;
    if (e.ended != EndReason::none) {
        out["ended"] = reason_name(e.ended);
        if (e.ended == EndReason::forbidden_region || e.ended == EndReason::landmark_not_seen) {
            out["constraint"] = constraint_json(constraint_of(engine, input, e, e.ended_at));
        } else if (e.ended == EndReason::time_limit) {
            out["max_duration_ms"] = e.time_limit_ms;
        }
    }
    return out;
}

Json describe(const TrackingExplanation& tracking) {
    Json out;
    out["tracking"] = tracking_name(tracking.state);
    const std::string advice = framing_advice(tracking);
    if (!advice.empty()) out["advice"] = advice;
    if (tracking.outside != 0 && tracking.state != TrackingState::no_body) out["outside"] = outside_names(tracking.outside);
    if (tracking.state == TrackingState::too_far) {
        // Shoulder width in image heights, rounded for reading, against the least the grid accepts; a width
        // just under the least reads a thousandth under it, not equal to it.
        const auto rounded = [](float width) { return std::round(static_cast<double>(width) * 1000.0) / 1000.0; };
        const double needed = rounded(grid_minimum_shoulder_width);
        out["shoulder_width"] = std::min(rounded(tracking.shoulder_width), needed - 0.001);
        out["needed"] = needed;
    }
    return out;
}

std::string summary(const Engine& engine, std::size_t input, const InputExplanation& e) {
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
        text += cell_text(constraint_json(constraint_of(engine, input, e, e.constraints.front())));
        if (e.constraints.size() > 1) text += " +" + std::to_string(e.constraints.size() - 1);
    }
    if (e.out_of_order >= 0) {
        text += "; out of order: " + cell_text(constraint_json(constraint_of(engine, input, e, static_cast<std::uint32_t>(e.out_of_order)))) + " too early";
    }
    if (e.fingers.waiting) {
        text += std::string("; ") + (e.fingers.finger.hand == HandSide::left ? "left " : "right ") +
                std::string(finger_name(e.fingers.finger.finger)) +
                (e.fingers.finger.pose == FingerPose::extended ? " extended" : " closed");
    }
    if (e.ended != EndReason::none) text += " (ended: " + ended_words(engine, input, e) + ")";
    return text;
}

std::string ended_words(const Engine& engine, std::size_t input, const InputExplanation& e) {
    std::string text(reason_name(e.ended));
    std::replace(text.begin(), text.end(), '_', ' ');
    if (e.ended == EndReason::forbidden_region || e.ended == EndReason::landmark_not_seen) {
        text += " " + cell_text(constraint_json(constraint_of(engine, input, e, e.ended_at)));
    } else if (e.ended == EndReason::time_limit) {
        text += " " + std::to_string(e.time_limit_ms) + " ms";
    }
    return text;
}

namespace {

// "left_wrist" as a person says it: "left wrist".
std::string landmark_words(std::int32_t landmark) {
    std::string name;
    try {
        name = std::string(landmark_name(landmark));
    } catch (const std::runtime_error&) {
        return "the point " + std::to_string(landmark);
    }
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

std::string cells_words(float distance) {
    const auto n = std::max<long>(1, static_cast<long>(std::ceil(std::fabs(distance) - 0.05f)));
    return std::to_string(n) + (n == 1 ? " cell" : " cells");
}

// How far the point lies outside the span [from, to) of one axis: negative below it, 0 within.
float outside_by(float point, float from, float to) {
    if (point < from) return from - point;
    if (point >= to) return to - point;
    return 0.0f;
}

// One region in words. The grid's x grows toward the person's own left (the left shoulder lies at higher
// x) and its y downward.
std::string region_words(const WaitedRegion& region) {
    const std::string part = "your " + landmark_words(region.landmark);
    if (!region.seen) return "show " + part + " to the camera";
    if (region.leave) return "move " + part + " out of the box";
    if (region.inside) return "keep " + part + " in the box";
    const float dx = outside_by(region.grid.x, static_cast<float>(region.cell.x), static_cast<float>(region.cell.x + region.cell.width));
    const float dy = outside_by(region.grid.y, static_cast<float>(region.cell.y), static_cast<float>(region.cell.y + region.cell.height));
    const std::string across = dx == 0.0f ? "" : cells_words(dx) + (dx > 0.0f ? " to your left" : " to your right");
    if (dy == 0.0f) return "move " + part + " " + across + " into the box";
    const std::string verb = across.empty() ? (dy < 0.0f ? "raise " : "lower ") : "move ";
    const std::string up = across.empty() ? cells_words(dy) : (dy < 0.0f ? "up " : "down ") + cells_words(dy);
    return verb + part + " " + up + (across.empty() ? "" : " and " + across) + " into the box";
}

std::string seconds_words(std::int64_t ms) {
    const std::int64_t tenths = (ms + 99) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

std::string finger_words(const FingerWait& wait) {
    return std::string(wait.finger.pose == FingerPose::extended ? "straighten your " : "bend your ") +
           (wait.finger.hand == HandSide::left ? "left " : "right ") + std::string(finger_name(wait.finger.finger)) +
           (wait.finger.finger == Finger::thumb ? "" : " finger");
}

// Why the last attempt ended, as the person did it.
std::string ended_plain(const Engine& engine, std::size_t input, const InputExplanation& e) {
    const auto part = [&] { return "your " + landmark_words(constraint_of(engine, input, e, e.ended_at).landmark); };
    switch (e.ended) {
        case EndReason::forbidden_region: return part() + " went into a box it must stay out of";
        case EndReason::landmark_not_seen: return part() + " went out of sight";
        case EndReason::time_limit: return "too slow, over " + seconds_words(e.time_limit_ms);
        case EndReason::fingers: return "the hand's pose was let go";
        case EndReason::tracking_lost: return "the shoulders were lost from view";
        case EndReason::frame_gap: return "the frames came too far apart";
        case EndReason::restarted: return "started over";
        case EndReason::calibration_restarted: return "measuring you again";
        case EndReason::none:
        case EndReason::unknown: break;
    }
    return "it stopped";
}

}  // namespace

std::vector<WaitedRegion> waited_regions(const Engine& engine, std::size_t input, const InputExplanation& e,
                                         const Frame& frame) {
    std::vector<WaitedRegion> regions;
    if (e.state != InputState::idle && e.state != InputState::step && e.state != InputState::waiting_for_release) {
        return regions;
    }
    const Motion& motion = engine.configuration().inputs[input];
    const GridView view = engine.grid_view();
    const Grid& grid = motion.space == CoordinateSpace::body ? view.live : view.calibrated;
    for (const std::uint32_t j : e.constraints) {
        const ConstraintView k = constraint_of(engine, input, e, j);
        WaitedRegion region;
        region.landmark = k.landmark;  // already the body's own for a mirrored side
        region.cell = k.mirrored ? schema::mirrored_cell(k.cell) : k.cell;
        region.leave = e.state == InputState::waiting_for_release;
        const FramePoint point = body_point(frame, k.landmark);
        region.seen = grid.valid && point_usable(point);
        if (region.seen) {
            region.image = {point.x, point.y};
            region.grid = grid.local({point.x * frame.aspect, point.y});
            region.inside = region.cell.contains(region.grid);
        }
        regions.push_back(region);
    }
    return regions;
}

std::string plain_words(const Engine& engine, std::size_t input, const InputExplanation& e,
                        const std::vector<WaitedRegion>& regions) {
    std::string text;
    switch (e.state) {
        case InputState::calibrating: return "waits for the calibration: stand still";
        case InputState::untracked: return "not tracked: step into view";
        case InputState::fired: return "fired";
        case InputState::active: return "on while you hold the pose";
        case InputState::cooldown: return "fired: resting before it can fire again";
        case InputState::idle: text = "to start: "; break;
        case InputState::step: text = "step " + std::to_string(e.step + 1) + " of " + std::to_string(e.step_count) + ": "; break;
        case InputState::waiting_for_release: text = "to go again: "; break;
    }
    // The regions still to reach (or to leave), at most two named.
    std::vector<const WaitedRegion*> open;
    for (const WaitedRegion& region : regions) {
        if (region.leave ? region.inside : !region.inside) open.push_back(&region);
    }
    std::string doing;
    for (std::size_t n = 0; n < open.size() && n < 2; ++n) doing += (n ? " and " : "") + region_words(*open[n]);
    if (open.size() > 2) doing += " and " + std::to_string(open.size() - 2) + " more";
    if (doing.empty() && !regions.empty()) doing = region_words(regions.front());
    if (e.fingers.waiting) doing += (doing.empty() ? "" : ", and ") + finger_words(e.fingers);
    if (e.hold_left_ms >= 0 && open.empty()) doing += (doing.empty() ? "hold still " : ", hold still ") + seconds_words(e.hold_left_ms) + " more";
    if (doing.empty()) doing = e.state == InputState::waiting_for_release ? "relax" : "keep going";
    text += doing;
    if (e.out_of_order >= 0) {
        text += "; the boxes go in turn: your " +
                landmark_words(constraint_of(engine, input, e, static_cast<std::uint32_t>(e.out_of_order)).landmark) +
                " reached a later one first";
    }
    if (e.ended != EndReason::none) text += " (last try: " + ended_plain(engine, input, e) + ")";
    return text;
}

}  // namespace orv::host
