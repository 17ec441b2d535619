// Engine construction (compiling inputs into candidates), frame acceptance and the event list.
#include "engine/engine.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/motion_validation.hpp"
#include "engine/constraints.hpp"
#include "input/landmark.hpp"

namespace orv {
namespace {

constexpr std::int32_t left_shoulder = 11;
constexpr std::int32_t right_shoulder = 12;
constexpr std::int64_t maximum_frame_age_ms = 250;
constexpr std::int64_t fresh_window_ms = 180;
constexpr std::int64_t passive_window_ms = 500;
constexpr float minimum_aspect = 0.2f;
constexpr float maximum_aspect = 5.0f;

bool is_group_member(const SpatialConstraint& constraint) {
    return constraint.priority == Priority::high && constraint.type != ConstraintType::forbidden;
}

}  // namespace

void reset_candidate(GenericCandidate& candidate) {
    std::fill(candidate.status.begin(), candidate.status.end(), ConstraintStatus::none);
    std::fill(candidate.hold_progress.begin(), candidate.hold_progress.end(), 0);
    candidate.step = 0;
    candidate.engaged = false;
    candidate.aborted = false;
    candidate.active = false;
    candidate.fingers_ready = true;
    candidate.seen_last_frame = false;
    std::fill(candidate.since.begin(), candidate.since.end(), std::int64_t{-1});
    for (FingerTimer& timer : candidate.finger_timers) {
        timer.since_ms = -1;
        timer.stable_at_ms = -1;
    }
    candidate.awaiting_release = false;
    candidate.engaged_at_ms = -1;
    candidate.step_since_ms = -1;
    candidate.cooldown_until_ms = 0;
}

Engine::Engine(Configuration config) : EngineState(std::move(config)) {
    validate(configuration());
    compile();
}

Engine::Engine(Configuration config, Validated) : EngineState(std::move(config)) { compile(); }

void Engine::compile() {
    events.reserve(configuration().inputs.size());
    candidates.resize(configuration().inputs.size());
    for (std::size_t i = 0; i < configuration().inputs.size(); ++i) {
        const Motion& motion = configuration().inputs[i];
        for (std::size_t side = 0; side < 2; ++side) {
            GenericCandidate& candidate = candidates[i][side];
            candidate.mirrored = side == 1;
            compile_constraints(candidate, motion);
            compile_groups(candidate);
            compile_sustain(candidate, motion);
            compile_fingers(candidate, motion);
        }
    }
    std::array<std::array<bool, projected_landmark_count>, 2> read{};
    for (std::size_t i = 0; i < configuration().inputs.size(); ++i) {
        const Motion& motion = configuration().inputs[i];
        any_mirrored = any_mirrored || motion.mirror;
        setups.push_back({motion.mirror, motion.space == CoordinateSpace::body});
        for (const SpatialConstraint* k : candidates[i][0].constraints) {
            if (k->landmark >= 0 && k->landmark < landmark_index_count) {
                read[static_cast<std::size_t>(motion.space)][static_cast<std::size_t>(k->landmark)] = true;
            }
        }
    }
    for (std::int32_t l = 0; l < landmark_index_count; ++l) {
        const auto at = static_cast<std::size_t>(l);
        if (read[0][at]) lanes[0].push_back(l);
        if (read[1][at]) lanes[1].push_back(l);
        if (read[0][at] || read[1][at]) point_lanes.push_back(l);
    }
    restart();
}

void Engine::compile_constraints(GenericCandidate& candidate, const Motion& motion) {
    for (const SpatialConstraint& constraint : motion.constraints) candidate.constraints.push_back(&constraint);
    for (const Step& step : motion.steps) {
        candidate.bounds.push_back(candidate.constraints.size());
        for (const SpatialConstraint& constraint : step.constraints) candidate.constraints.push_back(&constraint);
    }
    const std::size_t n = candidate.constraints.size();
    candidate.bounds.push_back(n);
    candidate.status.assign(n, ConstraintStatus::none);
    candidate.hold_progress.assign(n, 0);
    candidate.since.assign(n, -1);
    candidate.tolerances.assign(n, {});
    candidate.compiled.clear();
    for (const SpatialConstraint* k : candidate.constraints) {
        candidate.compiled.push_back({k->cell.edges(), k->landmark, k->type, k->priority, nullptr,
                                      k->interaction ? &*k->interaction : nullptr});
    }
    candidate.triggers.assign(motion.steps.size(), {});
    candidate.interactions.clear();
    for (std::size_t s = 0; s < motion.steps.size(); ++s) {
        for (std::size_t j = candidate.bounds[s]; j < candidate.bounds[s + 1]; ++j) {
            const CompiledConstraint& k = candidate.compiled[j];
            const bool trigger = k.type == ConstraintType::trigger;
            const bool interaction = k.type == ConstraintType::interaction && k.interaction != nullptr;
            if (k.priority == Priority::high && (trigger || interaction)) candidate.triggers[s].push_back(j);
            if (k.priority == Priority::high && interaction) candidate.interactions.push_back(j);
        }
    }
    candidate.passive = std::all_of(candidate.constraints.begin(), candidate.constraints.end(), [](const auto* k) {
        return k->type == ConstraintType::forbidden || k->type == ConstraintType::interaction;
    });

    std::unordered_map<std::string_view, std::size_t> first_index;
    for (std::size_t j = 0; j < n; ++j) first_index.emplace(candidate.constraints[j]->id, j);
    for (std::size_t j = 0; j < n; ++j) {
        const std::string& target = candidate.constraints[j]->tolerance_for;
        if (target.empty()) continue;
        const auto found = first_index.find(target);
        if (found != first_index.end()) candidate.tolerances[found->second].push_back(j);
    }
    candidate.tolerance_list.clear();
    for (std::size_t j = 0; j < n; ++j) {
        CompiledConstraint& k = candidate.compiled[j];
        k.tolerances_begin = static_cast<std::uint32_t>(candidate.tolerance_list.size());
        for (const std::size_t t : candidate.tolerances[j]) {
            candidate.tolerance_list.push_back(static_cast<std::uint32_t>(t));
        }
        k.tolerances_end = static_cast<std::uint32_t>(candidate.tolerance_list.size());
    }
}

void Engine::compile_groups(GenericCandidate& candidate) {
    const std::size_t n = candidate.constraints.size();
    candidate.members.assign(n, {});
    candidate.leader.assign(n, 0);
    candidate.slot_leaders.assign(n, 0);

    const auto compile_scope = [&](std::size_t lo, std::size_t hi) {
        std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> group_leader;
        std::array<std::vector<std::size_t>, projected_landmark_count> lane_leaders;
        std::array<std::vector<std::size_t>, projected_landmark_count> lane_slots;
        for (std::size_t j = lo; j < hi; ++j) {
            const SpatialConstraint& k = *candidate.constraints[j];
            std::size_t leader = j;
            if (k.order >= 1) {
                const auto [entry, added] = group_leader.try_emplace({k.landmark, k.order}, j);
                leader = entry->second;
                if (added && k.landmark >= 0 && k.landmark < landmark_index_count) {
                    lane_leaders[static_cast<std::size_t>(k.landmark)].push_back(j);
                    lane_slots[static_cast<std::size_t>(k.landmark)].push_back(j);
                }
            }
            candidate.leader[j] = leader;
            candidate.members[leader].push_back(j);
            candidate.slot_leaders[j] = j;
        }
        for (std::size_t l = 0; l < projected_landmark_count; ++l) {
            auto& leaders = lane_leaders[l];
            std::sort(leaders.begin(), leaders.end(), [&](std::size_t a, std::size_t b) {
                return candidate.constraints[a]->order < candidate.constraints[b]->order;
            });
            for (std::size_t i = 0; i < leaders.size(); ++i) candidate.slot_leaders[lane_slots[l][i]] = leaders[i];
        }
    };

    const std::size_t steps = candidate.bounds.size() - 1;
    compile_scope(0, candidate.bounds[0]);
    for (std::size_t s = 0; s < steps; ++s) compile_scope(candidate.bounds[s], candidate.bounds[s + 1]);

    candidate.member_list.clear();
    for (std::size_t j = 0; j < n; ++j) {
        CompiledConstraint& k = candidate.compiled[j];
        k.members_begin = static_cast<std::uint32_t>(candidate.member_list.size());
        for (const std::size_t m : candidate.members[j]) candidate.member_list.push_back(static_cast<std::uint32_t>(m));
        k.members_end = static_cast<std::uint32_t>(candidate.member_list.size());
    }

    // What scope evaluation visits: each scope's group leaders in slot order.
    candidate.visits.clear();
    candidate.scope_visits.assign(1, 0);
    const auto plan_scope = [&](std::size_t lo, std::size_t hi) {
        for (std::size_t j = lo; j < hi; ++j) {
            const std::size_t x = candidate.slot_leaders[j];
            const std::int32_t landmark = candidate.compiled[x].landmark;
            if (candidate.leader[x] != x || landmark < 0 || landmark >= landmark_index_count) continue;
            GroupVisit visit;
            visit.constraint = candidate.compiled[x];
            visit.leader = static_cast<std::uint32_t>(x);
            visit.alone = candidate.members[x].size() == 1 && candidate.tolerances[x].empty() &&
                          candidate.constraints[x]->fingers.empty();
            candidate.visits.push_back(visit);
        }
        candidate.scope_visits.push_back(static_cast<std::uint32_t>(candidate.visits.size()));
    };
    plan_scope(0, candidate.bounds[0]);
    for (std::size_t s = 0; s < steps; ++s) plan_scope(candidate.bounds[s], candidate.bounds[s + 1]);
}

void Engine::compile_sustain(GenericCandidate& candidate, const Motion& motion) {
    const std::size_t n = candidate.constraints.size();
    candidate.sustain.assign(motion.steps.size(), {});
    for (std::size_t s = 0; s < motion.steps.size(); ++s) {
        std::vector<std::size_t>& list = candidate.sustain[s];
        bool trigger_seen = false;
        std::array<std::size_t, projected_landmark_count> last_required;
        last_required.fill(n);
        const bool ordered = motion.steps[s].mode == StepMode::ordered;
        for (std::size_t j = candidate.bounds[s]; j < candidate.bounds[s + 1]; ++j) {
            const std::size_t x = candidate.slot_leaders[j];
            const SpatialConstraint& k = *candidate.constraints[x];
            if (!is_group_member(k) || candidate.leader[x] != x) continue;
            if (k.type == ConstraintType::trigger || k.type == ConstraintType::interaction) {
                if (!trigger_seen) list.clear();
                list.push_back(x);
                trigger_seen = true;
            } else if (k.type == ConstraintType::required && !trigger_seen) {
                if (k.landmark >= 0 && k.landmark < landmark_index_count) {
                    last_required[static_cast<std::size_t>(k.landmark)] = x;
                }
                if (!ordered) list.push_back(x);
            }
        }
        if (!trigger_seen && ordered) {
            for (const std::size_t x : last_required) {
                if (x != n) list.push_back(x);
            }
        }
    }
}

void Engine::compile_fingers(GenericCandidate& candidate, const Motion& motion) {
    const auto add_list = [&](const std::vector<FingerConstraint>& list) {
        if (list.empty()) return;
        std::vector<std::size_t>& indices = candidate.finger_groups[&list];
        for (const FingerConstraint& f : list) {
            std::size_t t = 0;
            while (t < candidate.finger_timers.size() && !(candidate.finger_timers[t].constraint == f)) ++t;
            if (t == candidate.finger_timers.size()) candidate.finger_timers.push_back({f, -1, -1});
            indices.push_back(t);
        }
    };
    add_list(motion.fingers);
    for (const Step& step : motion.steps) add_list(step.fingers);
    for (const SpatialConstraint* constraint : candidate.constraints) add_list(constraint->fingers);

    // Map nodes keep their addresses, so the per-frame path holds the groups directly.
    const auto group = [&](const std::vector<FingerConstraint>& list) -> const std::vector<std::size_t>* {
        return list.empty() ? nullptr : &candidate.finger_groups.at(&list);
    };
    candidate.motion_fingers = group(motion.fingers);
    candidate.step_fingers.clear();
    for (const Step& step : motion.steps) candidate.step_fingers.push_back(group(step.fingers));
    for (std::size_t j = 0; j < candidate.constraints.size(); ++j) {
        candidate.compiled[j].fingers = group(candidate.constraints[j]->fingers);
    }
    for (GroupVisit& visit : candidate.visits) visit.constraint.fingers = candidate.compiled[visit.leader].fingers;
}

void Engine::restart() {
    events.clear();
    for (CandidatePair& pair : candidates) {
        for (GenericCandidate& candidate : pair) reset_candidate(candidate);
    }
}

void Engine::recalibrate() {
    last_sequence = 0;
    last_timestamp_ms = -1;
    grid = Grid{};
    calibration_grid = Grid{};
    sample_count = 0;
    sample_cursor = 0;
    calibration_start_ms = -1;
    stood_samples = 0;
    restart();
}

bool Engine::active(std::size_t input) const noexcept {
    if (input >= candidates.size()) return false;
    return candidates[input][0].active || candidates[input][1].active;
}

std::span<const Event> Engine::update(const Frame& frame, std::int64_t now) {
    events.clear();
    const std::int64_t ts = frame.timestamp_ms;
    // ts is checked for sign first, so the differences below cannot overflow.
    if (ts < 0 || ts > now || now - ts > maximum_frame_age_ms) {
        shoulders = ShoulderState::none;
        lose_tracking();
        return events;
    }
    if (ts <= last_timestamp_ms) return events;
    if (last_timestamp_ms >= 0 && last_sequence >= frame.sequence) return events;

    const std::int64_t previous = last_timestamp_ms;
    last_timestamp_ms = ts;
    last_sequence = frame.sequence;

    if (!std::isfinite(frame.aspect) || frame.aspect < minimum_aspect || frame.aspect > maximum_aspect) {
        shoulders = ShoulderState::none;
        lose_tracking();
        return events;
    }
    if (!point_usable(frame.points[left_shoulder]) || !point_usable(frame.points[right_shoulder])) {
        shoulders = ShoulderState::not_seen;
        lose_tracking();
        return events;
    }
    const bool fresh = previous >= 0 && grid.valid && ts - previous <= fresh_window_ms;
    const bool window500 = previous >= 0 && grid.valid && ts - previous <= passive_window_ms;
    if (update_grid(frame, previous)) recognise_constraints(frame, fresh, window500);
    return events;
}

}  // namespace orv
