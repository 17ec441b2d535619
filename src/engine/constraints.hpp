// Frame projection, constraint tests, scope evaluation and the per-frame recognition pass.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "frame/frame.hpp"
#include "config/model.hpp"
#include "engine/engine.hpp"

namespace orv {

// A point the tracker vouches for: finite, visibility 0.6 to 1, raw x and y within 0 to 1.
bool point_usable(const FramePoint& point) noexcept;

// Body point of a landmark index: 0..32 as stored, 33 the head (ears' midpoint, or the nose),
// anything else an all-zero point.
FramePoint body_point(const Frame& frame, std::int32_t index) noexcept;

namespace detail {

inline bool landmark_known(std::int32_t landmark) noexcept {
    return landmark >= 0 && static_cast<std::size_t>(landmark) < projected_landmark_count;
}

// Evaluates the scope [lo, hi) of a candidate in one frame: records every constraint's status,
// marks the attempt aborted on a forbidden hit or an invisible high landmark, and returns whether
// the scope's required groups hold under `mode`.
//   region_score(std::size_t j, bool crossing) -> float: 1 inside, entry parameter, or -1
//   finger_test(std::size_t j) -> bool: the finger conditions of constraint j hold
// Both are asked about constraint indices of the candidate and must not change anything.
template <class Candidate, class RegionScore, class FingerTest>
bool evaluate_scope(Candidate& c, const std::array<bool, projected_landmark_count>& visible,
                    RegionScore&& region_score, FingerTest&& finger_test, std::size_t lo, std::size_t hi,
                    StepMode mode) {
    if (hi <= lo) return true;
    const bool crossing = mode != StepMode::simultaneous;
    const bool ordered = mode == StepMode::ordered;
    bool result = true;
    std::array<float, projected_landmark_count> lane_progress{};
    std::array<bool, projected_landmark_count> lane_blocked{};
    bool skip_rest = false;

    for (std::size_t j = lo; j < hi; ++j) {
        const std::size_t x = c.slot_leaders[j];
        if (c.leader[x] != x) continue;  // an alternative: evaluated with its leader
        const auto& k = c.compiled[x];
        if (!landmark_known(k.landmark)) continue;
        const auto lane = static_cast<std::size_t>(k.landmark);
        const bool fok = finger_test(x);
        const float score = region_score(x, crossing);

        if (!visible[lane] && k.priority == Priority::high) {
            c.status[x] = ConstraintStatus::not_visible;
            result = false;
            c.aborted = true;
            continue;
        }
        if (k.type == ConstraintType::forbidden) {
            if (score >= 0.0f) {
                c.status[x] = ConstraintStatus::violated;
                c.aborted = true;
            }
            continue;
        }
        if (k.priority == Priority::low) continue;  // tolerances act through their target
        if (ordered && skip_rest) continue;

        bool visited = false;
        bool found = false;
        float best = std::numeric_limits<float>::max();
        std::size_t best_member = x;
        std::size_t best_source = x;
        for (const std::size_t m : c.members[x]) {
            if (mode != StepMode::simultaneous && c.status[m] == ConstraintStatus::satisfied) visited = true;
            const float sm = m == x ? score : region_score(m, crossing);  // the leader is its own first member
            if (!(m == x ? fok : finger_test(m))) {
                if (sm >= 0.0f) c.status[m] = ConstraintStatus::fingers_pending;
                continue;
            }
            float effective = sm;
            std::size_t source = m;
            if (sm < 0.0f) {
                for (const std::size_t t : c.tolerances[m]) {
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

        const float s_star = found ? best : score;
        const bool trigger_like = k.type == ConstraintType::trigger || k.type == ConstraintType::interaction;
        const bool required = k.type == ConstraintType::required;
        const auto mark_pending = [&] {
            if (s_star >= 0.0f && !fok) c.status[x] = ConstraintStatus::fingers_pending;
        };
        const auto fail = [&] {
            if (!visited) {
                result = false;
                lane_blocked[lane] = true;
            }
        };
        const auto satisfy = [&] {
            lane_progress[lane] = std::max(lane_progress[lane], best);
            c.status[best_member] = ConstraintStatus::satisfied;
            c.status[best_source] = ConstraintStatus::satisfied;
        };

        if (!ordered) {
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

}  // namespace detail
}  // namespace orv
