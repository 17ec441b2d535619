// The engine described to tools, read from its state with recognition's own tests.
#include "engine/engine_view.hpp"

#include <algorithm>
#include <vector>

#include "engine/constraints.hpp"
#include "input/landmark.hpp"

namespace orv {
namespace {

// The first finger condition of a list that does not hold at `now`.
FingerWait finger_wait(const GenericCandidate& c, const std::vector<std::size_t>* group, std::int64_t now) {
    FingerWait wait;
    if (group == nullptr) return wait;
    for (const std::size_t t : *group) {
        const FingerTimer& timer = c.finger_timers[t];
        if (finger_ready(c, timer, now)) continue;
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

}  // namespace

void Engine::describe_candidate(std::size_t input, std::size_t side, CandidateDetail& detail,
                                std::vector<std::uint32_t>& constraints) const {
    const GenericCandidate& c = candidates[input][side];
    const Motion& motion = configuration().inputs[input];
    const std::int64_t now = last_timestamp_ms;
    constraints.clear();
    detail = CandidateDetail{};
    if (motion.steps.empty()) return;
    const std::size_t first_lo = c.bounds[0];
    const std::size_t first_hi = c.bounds[1];
    // The side's landmarks in its grid as the last pass projected them; none when it projected none.
    const std::size_t slot = 2 * static_cast<std::size_t>(setups[input].body) + static_cast<std::size_t>(c.mirrored);
    const Projection* const projection = projected[slot] ? &projections[slot] : nullptr;
    const auto inside = [&](std::size_t j) {
        return projection != nullptr && landmark_inside(c.compiled[j], *projection);
    };
    if (c.active) {
        detail.phase = CandidatePhase::active;
    } else if (now < c.cooldown_until_ms) {
        detail.phase = CandidatePhase::cooldown;
    } else if (c.engaged) {
        detail.phase = CandidatePhase::step;
        const std::size_t s = std::min(c.step, motion.steps.size() - 1);  // there are steps
        waiting_on(c, s, constraints);
        const Step& step = motion.steps[s];
        if (c.step_since_ms >= 0 && step.hold_ms > 0) {
            detail.hold_left_ms = std::max<std::int64_t>(0, step.hold_ms - (now - c.step_since_ms));
        }
        for (const std::size_t u : c.interactions) {
            if (u < c.bounds[s] || u >= c.bounds[s + 1]) continue;
            if (c.status[u] != ConstraintStatus::holding) continue;
            const std::int64_t left = c.compiled[u].interaction->hold_ms - c.hold_progress[u];
            detail.hold_left_ms = std::max<std::int64_t>(detail.hold_left_ms, left);
        }
        if (step.mode == StepMode::ordered) {
            // A region of a lane reached while an earlier region of that lane is still awaited: the order is
            // broken, and the later region does not count until the earlier one is reached.
            for (const std::uint32_t j : constraints) {
                const SpatialConstraint& k = *c.constraints[j];
                if (k.order < 1) continue;
                for (std::size_t u = c.bounds[s]; u < c.bounds[s + 1] && detail.out_of_order < 0; ++u) {
                    const SpatialConstraint& later = *c.constraints[u];
                    if (later.landmark == k.landmark && later.order > k.order && inside(u)) {
                        detail.out_of_order = static_cast<std::int64_t>(u);
                    }
                }
            }
        }
        detail.fingers = finger_wait(c, c.motion_fingers, now);
        if (!detail.fingers.waiting) detail.fingers = finger_wait(c, c.step_fingers[s], now);
        for (std::size_t n = 0; !detail.fingers.waiting && n < constraints.size(); ++n) {
            const std::uint32_t j = constraints[n];
            if (c.status[j] == ConstraintStatus::fingers_pending) {
                detail.fingers = finger_wait(c, c.compiled[j].fingers, now);
            }
        }
    } else if (c.awaiting_release) {
        detail.phase = CandidatePhase::awaiting_release;
        // Which finger broke the attempt, while its pose is still not back.
        if (c.aborted && c.ended == AttemptEnd::fingers) detail.fingers = finger_wait(c, c.motion_fingers, now);
        for (std::size_t j = first_lo; j < first_hi; ++j) {
            if (c.compiled[j].type != ConstraintType::forbidden && inside(j)) {
                constraints.push_back(static_cast<std::uint32_t>(j));
            }
        }
    } else {
        detail.phase = CandidatePhase::idle;
        bool present = false;
        for (std::size_t j = first_lo; j < first_hi; ++j) {
            if (c.compiled[j].type == ConstraintType::forbidden) continue;
            constraints.push_back(static_cast<std::uint32_t>(j));
            present = present || inside(j);
        }
        // In a start region but not started: the input's own finger pose is what is missing.
        if (present) detail.fingers = finger_wait(c, c.motion_fingers, now);
    }
}

ConstraintView Engine::constraint_view(std::size_t input, std::size_t side, std::uint32_t constraint) const noexcept {
    const GenericCandidate& c = candidates[input][side];
    const SpatialConstraint& k = *c.constraints[constraint];
    ConstraintView view;
    view.id = k.id;
    view.landmark = c.mirrored ? mirrored_landmark(k.landmark) : k.landmark;
    view.cell = k.cell;
    view.status = c.status[constraint];
    view.mirrored = c.mirrored;
    return view;
}

bool Engine::first_step_reached_calibrating(const Frame& frame, std::size_t input, std::size_t side) const noexcept {
    if (grid.calibrated || shoulders != ShoulderState::fitted || frame.timestamp_ms != last_timestamp_ms) return false;
    if (side == 1 && !setups[input].mirror) return false;
    const bool body = setups[input].body;
    if (!body && stood_samples == 0) return false;
    const ShoulderFit fit = fit_shoulders(frame);
    if (!fit.usable) return false;
    // The grid the side would be evaluated in: the live grid as this frame's shoulders snap it, or the
    // calibration grid kept where the user stood, with the live cell size as the calibration grid has it.
    Grid target;
    target.origin = body ? fit.centre : stood_origin;
    target.axis = body ? fit.axis : stood_axis;
    target.scale = 0.2f * fit.width;
    const GenericCandidate& c = candidates[input][side];
    if (c.bounds.size() < 2) return false;
    // Each landmark as recognition places a side's points: a mirrored side reads the body's other landmark.
    const auto inside = [&](std::size_t j) {
        const CompiledConstraint& k = c.compiled[j];
        if (!detail::landmark_known(k.landmark)) return false;
        const FramePoint p = body_point(frame, c.mirrored ? mirrored_landmark(k.landmark) : k.landmark);
        return point_usable(p) && k.cell.contains(grid_position(target, {p.x * frame.aspect, p.y}, c.mirrored));
    };
    // No finger timer runs while calibrating: a pose shown in this frame is what there is to go by.
    const auto shown = [&](const std::vector<std::size_t>* group) {
        if (group == nullptr) return true;
        for (const std::size_t t : *group) {
            const FingerConstraint& f = c.finger_timers[t].constraint;
            const auto finger = static_cast<std::size_t>(f.finger);
            if (finger >= finger_count || !observation_matches(frame.fingers[hand_side(c, f.hand)][finger], f.pose)) {
                return false;
            }
        }
        return true;
    };
    return first_step_present(c, inside, shown) && shown(c.motion_fingers);
}

}  // namespace orv
