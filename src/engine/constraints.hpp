// Frame projection, constraint tests, scope evaluation and the per-frame recognition pass.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "frame/frame.hpp"
#include "config/model.hpp"
#include "engine/engine.hpp"

namespace orv {

// A point the tracker vouches for: finite, visibility 0.6 to 1, raw x and y within 0 to 1.
inline bool point_usable(const FramePoint& point) noexcept {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.visibility) &&
           point.visibility >= 0.6f && point.visibility <= 1.0f && point.x >= 0.0f && point.x <= 1.0f &&
           point.y >= 0.0f && point.y <= 1.0f;
}

// Body point of a landmark index: 0..32 as stored, 33 the head (ears' midpoint, or the nose),
// anything else an all-zero point.
FramePoint body_point(const Frame& frame, std::int32_t index) noexcept;

namespace detail {

inline bool landmark_known(std::int32_t landmark) noexcept {
    return landmark >= 0 && static_cast<std::size_t>(landmark) < projected_landmark_count;
}

// Evaluates scope `scope` of a candidate (0 its own constraints, s + 1 step s) in one frame: records every
// constraint's status, marks the attempt aborted on a forbidden hit or an invisible high landmark, and
// returns whether the scope's required groups hold under `mode`.
//   region_score(std::size_t j, bool crossing) -> float: 1 inside, entry parameter, or -1
//   finger_test(std::size_t j) -> bool: the finger conditions of constraint j hold (true without any)
// Both are asked about constraint indices of the candidate and must not change anything; they are taken by
// value so that what they read stays in registers.
// The loop below is compiled once per mode.
template <StepMode mode, class Candidate, class RegionScore, class FingerTest>
bool evaluate_scope_as(Candidate& c, const std::array<bool, projected_landmark_count>& visible,
                       const RegionScore region_score, const FingerTest finger_test, std::size_t scope) {
    const auto* visit = c.visits.data() + c.scope_visits[scope];
    const auto* const end = c.visits.data() + c.scope_visits[scope + 1];
    if (visit == end) return true;
    constexpr bool crossing = mode != StepMode::simultaneous;
    constexpr bool ordered = mode == StepMode::ordered;
    bool result = true;
    // Per lane, for ordered scopes only: the highest entry score reached, and whether a group failed.
    std::array<float, projected_landmark_count> lane_progress;
    std::array<bool, projected_landmark_count> lane_blocked;
    if constexpr (ordered) {
        lane_progress.fill(0.0f);
        lane_blocked.fill(false);
    }
    bool skip_rest = false;

    for (; visit != end; ++visit) {
        const std::size_t x = visit->leader;
        const auto& k = c.compiled[x];
        const auto lane = static_cast<std::size_t>(k.landmark);  // known: unknown landmarks are never visited

        if (!visible[lane] && k.priority == Priority::high) {
            c.status[x] = ConstraintStatus::not_visible;
            result = false;
            c.aborted = true;
            continue;
        }
        const float score = region_score(x, crossing);
        if (k.type == ConstraintType::forbidden) {
            if (score >= 0.0f) {
                c.status[x] = ConstraintStatus::violated;
                c.aborted = true;
            }
            continue;
        }
        if (k.priority == Priority::low) continue;  // tolerances act through their target
        if (ordered && skip_rest) continue;

        // The group's best member: the lowest entry score of a member (or of its tolerance, when the member
        // is outside) whose finger conditions hold.
        bool fok = true;
        bool visited = false;
        bool found = false;
        float best = std::numeric_limits<float>::max();
        std::size_t best_member = x;
        std::size_t best_source = x;
        if (visit->alone) {
            visited = crossing && c.status[x] == ConstraintStatus::satisfied;
            if (score >= 0.0f && score < best) {
                best = score;
                found = true;
            }
        } else {
            fok = finger_test(x);
            for (std::uint32_t i = visit->members_begin; i != visit->members_end; ++i) {
                const std::size_t m = c.member_list[i];
                if (crossing && c.status[m] == ConstraintStatus::satisfied) visited = true;
                const float sm = m == x ? score : region_score(m, crossing);  // the leader is its own first member
                if (!(m == x ? fok : finger_test(m))) {
                    if (sm >= 0.0f) c.status[m] = ConstraintStatus::fingers_pending;
                    continue;
                }
                float effective = sm;
                std::size_t source = m;
                if (sm < 0.0f) {
                    const auto& km = c.compiled[m];
                    for (std::uint32_t u = km.tolerances_begin; u != km.tolerances_end; ++u) {
                        const std::size_t t = c.tolerance_list[u];
                        const float st = region_score(t, crossing);
                        if (st >= 0.0f && finger_test(t) && (effective < 0.0f || st < effective)) {
                            effective = st;
                            source = t;
                        }
                    }
                }
                if (effective >= 0.0f && effective < best) {
                    best = effective;
                    found = true;
                    best_member = m;
                    best_source = source;
                }
            }
        }

        const float s_star = found ? best : score;
        const bool trigger_like = k.type == ConstraintType::trigger || k.type == ConstraintType::interaction;
        const bool required = k.type == ConstraintType::required;
        const auto mark_pending = [&] {
            if (s_star >= 0.0f && !fok) c.status[x] = ConstraintStatus::fingers_pending;
        };
        const auto fail = [&] {
            if (!visited) {
                result = false;
                if constexpr (ordered) lane_blocked[lane] = true;
            }
        };
        const auto satisfy = [&] {
            if constexpr (ordered) lane_progress[lane] = std::max(lane_progress[lane], best);
            c.status[best_member] = ConstraintStatus::satisfied;
            c.status[best_source] = ConstraintStatus::satisfied;
        };

        if constexpr (!ordered) {
            if (found && required) {
                satisfy();
            } else if (required && mode == StepMode::visited) {
                mark_pending();
                fail();
            } else if (required) {
                c.status[x] = s_star >= 0.0f && !fok ? ConstraintStatus::fingers_pending : ConstraintStatus::none;
                fail();
            } else if (trigger_like) {
                mark_pending();
            }
            continue;
        }

        // Ordered: a lane's groups are reached in slot order, and within one frame's movement
        // never with an entry score below one the lane already used.
        skip_rest = lane_blocked[lane];
        if (lane_blocked[lane] && required) {
            skip_rest = false;
            mark_pending();
            fail();
        } else if (lane_blocked[lane] && trigger_like) {
            if (s_star >= 0.0f && lane_progress[lane] > s_star) {
                result = false;
                mark_pending();
                skip_rest = true;
            }
        } else if (s_star < 0.0f && required) {
            skip_rest = false;
            fail();
        } else if (s_star < 0.0f && trigger_like) {
            skip_rest = true;
        } else if (lane_progress[lane] > s_star && required) {
            skip_rest = false;
            mark_pending();
            fail();
        } else if (lane_progress[lane] > s_star && trigger_like) {
            result = false;
            skip_rest = true;
            mark_pending();
        } else if (found && required) {
            satisfy();
        } else if (required) {
            skip_rest = false;
            mark_pending();
            fail();
        } else if (trigger_like) {
            skip_rest = true;
            mark_pending();
        }
    }
    return result;
}

template <class Candidate, class RegionScore, class FingerTest>
bool evaluate_scope(Candidate& c, const std::array<bool, projected_landmark_count>& visible,
                    const RegionScore& region_score, const FingerTest& finger_test, std::size_t scope, StepMode mode) {
    switch (mode) {
        case StepMode::simultaneous:
            return evaluate_scope_as<StepMode::simultaneous>(c, visible, region_score, finger_test, scope);
        case StepMode::ordered:
            return evaluate_scope_as<StepMode::ordered>(c, visible, region_score, finger_test, scope);
        case StepMode::visited:
            break;
    }
    return evaluate_scope_as<StepMode::visited>(c, visible, region_score, finger_test, scope);
}

}  // namespace detail
}  // namespace orv
